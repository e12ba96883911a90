// String and path helpers shared by every room: free routines without state.
//
// Paths use "\" as separator; texts are byte strings in the ANSI code page, so nothing here
// looks at more than single bytes. None of these routines raises.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrell {

class TStrings;

// The path with a backslash appended, unless it is empty or already ends in one.
std::string IncludeTrailingBackslash(std::string_view path);

// The path with one final backslash removed when present ("C:\\" gives "C:\").
std::string ExcludeTrailingBackslash(std::string_view path);

// The n-th field (n from 1) of the text split at the delimiter, a substring of one or more
// characters; the last field runs to the end of the text. Empty when the text has fewer than n
// fields, when n < 1, or (with an empty delimiter) for any n other than 1.
std::string NthField(std::string_view text, int n, std::string_view delimiter);

// Empties the list, then appends the fields of the text in order. The number of fields is the
// number of delimiters plus one, except that a text ending in the delimiter gets no empty last
// field and an empty text gives none: "a;b;" gives "a" and "b", ";" gives one empty field.
// An empty delimiter gives the whole text as one field. Callers pass ";".
void SplitToList(std::string_view text, std::string_view delimiter,
                 std::vector<std::string>& list);
// The same into a framework string list: Clear, then one Add per field.
void SplitToList(std::string_view text, std::string_view delimiter, TStrings& list);

// The part after the first ":"; empty when there is none.
std::string TextAfterColon(std::string_view text);

// The text made fit for one path segment: every "/" becomes "-", and " * : ; < > ? \ | are
// removed; all other bytes are kept.
std::string CleanPathSegment(std::string_view text);

// The text without its leading and trailing blanks and control characters (bytes up to 32).
std::string Trim(std::string_view text);
// Whether the text is empty after Trim.
bool IsBlank(std::string_view text);

// The value rounded to the nearest integer, halves to even (2.5 gives 2, 3.5 gives 4). A value
// that is not finite gives 0; values beyond the range of int64_t are clamped to it.
int64_t RoundHalfEven(double value);

// numerator / denominator * scale, computed in floating point and rounded halves to even; 0 when
// the division cannot be done (a zero divisor or a result that is not finite). Percentages pass
// a scale of 100.
int64_t RoundedRatio(double numerator, double denominator, double scale = 1.0);

}  // namespace vantrell
