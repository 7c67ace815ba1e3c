# What makes a build a function of its commit alone: the build date comes
# from the source's date, not the clock, and no path of the machine that
# builds it ends up in a binary.

# SOURCE_DATE_EPOCH when the caller sets it, else the last commit's time.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(WAV_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE WAV_SOURCE_DATE_EPOCH
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT WAV_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    string(TIMESTAMP WAV_SOURCE_DATE_EPOCH "%s" UTC)
    message(STATUS "No git history here: the build date is today's, and the build is not reproducible")
  endif()
endif()
# string(TIMESTAMP) and CPack's archives both honour it.
set(ENV{SOURCE_DATE_EPOCH} "${WAV_SOURCE_DATE_EPOCH}")

# The date and time in the form of the compiler's __DATE__ and __TIME__
# ("Mar  7 2017 10:42:54"), in UTC.
string(TIMESTAMP _month "%b" UTC)
string(TIMESTAMP _day "%d" UTC)
string(TIMESTAMP _rest "%Y %H:%M:%S" UTC)
string(REGEX REPLACE "^0" " " _day "${_day}")
set(WAV_BUILD_DATE "${_month} ${_day} ${_rest}")

# The plug-in's version text spells the release with two digits a part.
foreach(part MAJOR MINOR PATCH)
  string(LENGTH "${PROJECT_VERSION_${part}}" _len)
  if(_len EQUAL 1)
    set(_${part} "0${PROJECT_VERSION_${part}}")
  else()
    set(_${part} "${PROJECT_VERSION_${part}}")
  endif()
endforeach()
set(WAV_VERSION_DIGITS "${_MAJOR}.${_MINOR}.${_PATCH}")

# Paths of the source and build trees are written as relative ones.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                    -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
