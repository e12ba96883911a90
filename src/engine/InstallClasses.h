// The classes a project form may name. The library's units are static archives, so a class
// registers itself only when something else of its unit is linked; a program that creates a
// project from its stored form (the installation program, the project tool) calls this first.
#pragma once

namespace vantrell {

// Registers the forms, the install tree's nodes and specifiers, the install component, the
// translator, the program launcher and the net location. Calling it again changes nothing.
void RegisterInstallClasses();

}  // namespace vantrell
