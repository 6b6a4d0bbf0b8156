# Writes OUTPUT, a C++ file holding the files of INPUTS (a ;-list of paths) as byte arrays and
# a table of them by their served path. Run by the build whenever one of the files changes.
set(table "")
set(arrays "")
set(index 0)
foreach(input ${INPUTS})
  get_filename_component(name ${input} NAME)
  get_filename_component(extension ${input} EXT)
  if(extension STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(extension STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  elseif(extension STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  else()
    message(FATAL_ERROR "no content type for ${input}")
  endif()
  if(name STREQUAL "index.html")
    set(path "/")
  else()
    set(path "/${name}")
  endif()
  file(READ ${input} hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND arrays "const char kAsset${index}[] = {${bytes}};\n")
  string(APPEND table "    {\"${path}\", {{kAsset${index}, ${size}}, \"${type}\"}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.new "// Made by the build from host/cli/preview/web; do not edit.
#include <cstring>
#include <map>

#include \"web_assets.h\"

namespace recurva::cli::preview {

namespace {

${arrays}
}  // namespace

const WebAsset* findWebAsset(const std::string& path) {
  static const std::map<std::string, WebAsset> assets = {
${table}  };
  const auto found = assets.find(path);
  return found == assets.end() ? nullptr : &found->second;
}

}  // namespace recurva::cli::preview
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
