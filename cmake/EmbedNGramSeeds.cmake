# Writes a C++ source holding the keyboard's n-gram seed files as byte arrays, so the seeds
# ship inside the program and are never read from disk.
#   cmake -DOUTPUT=<file.cpp> -DINPUTS=<a.tsv|b.tsv|...> -P EmbedNGramSeeds.cmake
# Each file <code>.tsv becomes the text answered for <code>.
string(REPLACE "|" ";" inputs "${INPUTS}")
set(arrays "")
set(lookups "")
foreach(input ${inputs})
  get_filename_component(code ${input} NAME_WE)
  string(MAKE_C_IDENTIFIER "${code}" id)
  file(READ ${input} hex HEX)
  string(LENGTH "${hex}" hexLength)
  if(hexLength EQUAL 0)
    continue()
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "constexpr unsigned char seed_${id}[] = {${bytes}};\n")
  string(APPEND lookups "  if (code == \"${code}\") return {reinterpret_cast<const char*>(seed_${id}), sizeof seed_${id}};\n")
endforeach()
set(content "// Generated from resources/keyboard/ngrams at build time; do not edit.
#include \"keyboard/prediction/NGramSeeds.h\"

namespace orvale::keyboard {
namespace {
${arrays}}  // namespace

std::string_view embeddedSeedText(std::string_view code) {
${lookups}  return {};
}

}  // namespace orvale::keyboard
")
# Rewrite only on change, so an untouched seed set does not rebuild the keyboard.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${content}")
