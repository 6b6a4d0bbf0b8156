# Finds OpenImageIO through its CMake config and makes the imported target usable as shipped by
# Debian, whose config lists /usr/include/opencv4 among the include folders even when OpenCV's
# headers are not installed (CMake refuses a target with a missing include folder). Folders that
# do not exist are dropped; nothing else changes. Include this file instead of calling
# find_package(OpenImageIO) directly.
#
# OpenImageIO's config finds Imath, whose Debian config (libimath-dev) lists the Python binding
# Imath::PyImath among its targets although its library comes with another package
# (python3-imath) that nothing here needs. CMake then prints a status message per search that
# the library "does not exist"; no target of ours links it, so those messages are held back
# while the package is found. Real errors and warnings still show.
set(recurva_saved_log_level "${CMAKE_MESSAGE_LOG_LEVEL}")
set(CMAKE_MESSAGE_LOG_LEVEL WARNING)
find_package(OpenImageIO CONFIG REQUIRED)
set(CMAKE_MESSAGE_LOG_LEVEL "${recurva_saved_log_level}")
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
