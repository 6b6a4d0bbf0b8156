# Finds OpenImageIO through its CMake config and makes the imported target usable as shipped by
# Debian, whose config lists /usr/include/opencv4 among the include folders even when OpenCV's
# headers are not installed (CMake refuses a target with a missing include folder). Folders that
# do not exist are dropped; nothing else changes. Include this file instead of calling
# find_package(OpenImageIO) directly.
find_package(OpenImageIO CONFIG REQUIRED)
foreach(property INTERFACE_INCLUDE_DIRECTORIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES)
  get_target_property(folders OpenImageIO::OpenImageIO ${property})
  if(folders)
    set(existing "")
    foreach(folder IN LISTS folders)
      if(EXISTS "${folder}" OR folder MATCHES "^\\$<")
        list(APPEND existing "${folder}")
      endif()
    endforeach()
    set_target_properties(OpenImageIO::OpenImageIO PROPERTIES ${property} "${existing}")
  endif()
endforeach()
