# Writes OUTPUT, a C++ source with the lines of INPUT (the DSP map) as an array of texts ending
# with an empty one; comment lines ("#") and blank lines are dropped.
file(STRINGS ${INPUT} lines)
set(body "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" stripped)
  if(stripped STREQUAL "" OR stripped MATCHES "^#")
    continue()
  endif()
  string(REPLACE "\\" "\\\\" line "${line}")
  string(REPLACE "\"" "\\\"" line "${line}")
  string(APPEND body "    \"${line}\",\n")
endforeach()
file(WRITE ${OUTPUT} "// Generated from the DSP map at build time.
#include \"builtin_map.h\"

namespace sigwork::detail {

namespace {
constexpr std::string_view kLines[] = {
${body}    \"\",
};
}  // namespace

std::span<const std::string_view> builtInMap() { return kLines; }

}  // namespace sigwork::detail
")
