# Run by cpack on the staged files: Debian wants every package to carry its
# licence as usr/share/doc/<package>/copyright (in the machine-readable
# format) and its changelog as changelog.Debian.gz. The copyright file is
# made from LICENSE, so that the licence is written down in one place.
# lintian's overrides for the package go in with them.
set(doc "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")

file(READ "${CPACK_MESHPACK_LICENSE}" license)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "${CPACK_MESHPACK_LICENSE}: no 'Copyright (c) YEAR HOLDER' line followed by the licence")
endif()
set(holder "${CMAKE_MATCH_1}")
set(terms "${CMAKE_MATCH_2}")
# The licence text as a field's continuation lines: each indented by one
# space, an empty line written as " .".
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " terms " ${terms}")
file(WRITE "${doc}/copyright"
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: ${CPACK_PACKAGE_NAME}\n"
     "Upstream-Contact: ${CPACK_PACKAGE_CONTACT}\n"
     "\n"
     "Files: *\n"
     "Copyright: ${holder}\n"
     "License: Expat\n"
     "${terms}\n")

# gzip -9n: no name or time stamp, so the package is reproducible.
execute_process(COMMAND gzip -9nc "${CPACK_MESHPACK_CHANGELOG}"
                OUTPUT_FILE "${doc}/changelog.Debian.gz" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip ${CPACK_MESHPACK_CHANGELOG} failed")
endif()

set(overrides "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(COPY_FILE "${CPACK_MESHPACK_LINTIAN_OVERRIDES}" "${overrides}/${CPACK_PACKAGE_NAME}")

# Whatever the umask of the build: files 644, folders 755, as in the rest of the package.
file(CHMOD "${doc}/copyright" "${doc}/changelog.Debian.gz" "${overrides}/${CPACK_PACKAGE_NAME}"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(CHMOD "${doc}" "${overrides}" "${overrides}/.."
     PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
