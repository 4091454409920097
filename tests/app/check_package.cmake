# Builds the Debian package from the built tree (cpack -G DEB) and checks that it holds the two
# programs, the menu entry, the icon and the README under /usr, nothing of the tests, and that
# it declares what the programs need at run time.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND "${CPACK}" -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${OUT}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed: ${result}\n${output}")
endif()
file(GLOB debs "${OUT}/lumbrel_*.deb")
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one lumbrel_*.deb in ${OUT}, found: ${debs}")
endif()

execute_process(COMMAND dpkg-deb --contents "${debs}" OUTPUT_VARIABLE listing
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "dpkg-deb --contents failed")
endif()
foreach(expected usr/bin/lumbrel usr/bin/lumbrel-cli usr/share/applications/lumbrel.desktop
                 usr/share/icons/hicolor/64x64/apps/lumbrel.png usr/share/doc/lumbrel/README.md)
  if(NOT listing MATCHES " \\./${expected}\n")
    message(FATAL_ERROR "not in the package: ${expected}\n${listing}")
  endif()
endforeach()
# Only files of the programs: nothing outside /usr, no test or screenshot program, no headers.
string(REGEX MATCHALL " \\./[^\n]*[^/]\n" files "${listing}")
foreach(line IN LISTS files)
  if(NOT line MATCHES "^ \\./usr/" OR line MATCHES "test|screenshots|draw_banner|/include/")
    message(FATAL_ERROR "unexpected file in the package:${line}")
  endif()
endforeach()

foreach(field Package Depends)
  execute_process(COMMAND dpkg-deb --field "${debs}" ${field} OUTPUT_VARIABLE value
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${field} "${value}")
endforeach()
if(NOT Package STREQUAL "lumbrel")
  message(FATAL_ERROR "package name: ${Package}")
endif()
string(REGEX REPLACE " *\\([^)]*\\)" "" names "${Depends}")
string(REPLACE ", " ";" names "${names}")
foreach(needed libmdb3 tdsodbc unixodbc libodbc2 libqt6core6 libqt6gui6 libqt6widgets6
               qt6-qpa-plugins fonts-wqy-microhei qt6-translations-l10n libc6)
  if(NOT needed IN_LIST names)
    message(FATAL_ERROR "the package does not depend on ${needed}: ${Depends}")
  endif()
endforeach()

# The FreeTDS driver is registered on installing, when tdsodbc left it out.
execute_process(COMMAND dpkg-deb --info "${debs}" postinst OUTPUT_VARIABLE postinst)
if(NOT postinst MATCHES "odbcinst -i -d")
  message(FATAL_ERROR "no postinst registering the FreeTDS driver:\n${postinst}")
endif()
file(REMOVE_RECURSE "${OUT}")
