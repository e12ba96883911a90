// The installation program of a project: a copy of the generic installation program
// (vantrell-install) that carries the project's stored form in its resources.
//
// The form is the data resource PROJECTFORM of the program's own resource section. For
// development, the environment variable VANTRELL_INSTALL_FORM names a form file that is read
// instead, so a project can be tried without making a program first.
#pragma once

#include <string>

namespace vantrell {

inline constexpr char kProjectFormResource[] = "PROJECTFORM";
inline constexpr char kProjectFormVariable[] = "VANTRELL_INSTALL_FORM";

// Writes `target` (replacing it): the installation program `program` with `formText` as its
// PROJECTFORM resource, put in the place of one it had; its other resources stay. Raises
// EFOpenError when the program cannot be read, EInvalidOperation "%s is not an installation
// program of ours (it has no resource section)" for another kind of file, and EFCreateError or
// EWriteError when the target cannot be written, in which case no target is left behind.
void MakeInstallationProgram(const std::string& program, const std::string& formText,
                             const std::string& target);

// The project form as an installation program should carry it: read (at design time, so nothing
// of the run starts) and written again by the form writer. A group password that an older
// project keeps as text is thereby stored as its digest, and a form that cannot be read raises
// here, with the reader's error, instead of in front of the person installing.
std::string ProjectFormForProgram(const std::string& formText);

// Where the running program's project form came from, and its text.
struct TProjectFormSource {
  std::string origin;  // "the form file <path>" or "the program's resources"
  std::string text;
};
// The running program's project form: the file in VANTRELL_INSTALL_FORM when that is set, else
// the PROJECTFORM resource. Raises EFOpenError when the form file cannot be read and
// EResNotFound "Resource PROJECTFORM not found" when the program carries no form, and Exception
// "Cannot read the resources of <program>: <reason>" when its file cannot be read.
TProjectFormSource ReadProjectForm();

}  // namespace vantrell
