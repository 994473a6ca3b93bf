// What a word processor needs of a .docx package to open it, checked without one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vel/docx/package.h"

namespace vel::docx {

enum class MainPart { Document, DocumentOrTemplate };

// The problems found, empty for a sound package: the zip reads within the package limits; every
// part has a content type, and every XML part is well-formed; the main part (the package's
// officeDocument relationship) is a document (or a template, when allowed); when there are
// .png parts, "png" has a default content type; every internal relationship's target exists;
// the bookmark ids and the drawing ids of the main part are unique.
std::vector<std::string> validateDocxPackage(std::string_view bytes, MainPart main = MainPart::Document);
std::vector<std::string> validatePackage(const Package& package, MainPart main = MainPart::Document);

}  // namespace vel::docx
