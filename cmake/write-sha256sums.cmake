# Run by cpack after each generator, before it copies the artefacts out.
#  - The tarball is written again, its members sorted by name, owned by
#    root, dated at the source's date and with normalised modes, compressed
#    without a name or time: CPack's own lists the files in the order the
#    file system returns them.
#  - SHA256SUMS beside the artefacts, in the format sha256sum -c reads: this
#    run's entries replace those of the same name.
if(CPACK_GENERATOR STREQUAL "TGZ")
  foreach(archive IN LISTS CPACK_PACKAGE_FILES)
    execute_process(
      COMMAND tar --sort=name --owner=0 --group=0 --numeric-owner
              --mtime=@$ENV{SOURCE_DATE_EPOCH} --mode=a+rX,u+w,go-w --format=gnu
              -cf - -C "${CPACK_TEMPORARY_DIRECTORY}" .
      COMMAND gzip -9n
      OUTPUT_FILE "${archive}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "writing ${archive} failed")
    endif()
  endforeach()
endif()

get_filename_component(dir "${CPACK_OUTPUT_FILE_PREFIX}" ABSOLUTE)
set(sums "${dir}/SHA256SUMS")
set(entries "")
if(EXISTS "${sums}")
  file(STRINGS "${sums}" old)
  foreach(line IN LISTS old)
    string(REGEX REPLACE "^[0-9a-f]+  " "" name "${line}")
    if(EXISTS "${dir}/${name}")
      list(APPEND entries "${name}=${line}")
    endif()
  endforeach()
endif()
foreach(f IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${f}" NAME)
  file(SHA256 "${f}" sum)
  list(FILTER entries EXCLUDE REGEX "^${name}=")
  list(APPEND entries "${name}=${sum}  ${name}")
endforeach()
list(SORT entries)
set(text "")
foreach(e IN LISTS entries)
  string(REGEX REPLACE "^[^=]*=" "" line "${e}")
  string(APPEND text "${line}\n")
endforeach()
file(WRITE "${sums}" "${text}")
