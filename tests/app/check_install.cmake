# Installs the build into a fresh prefix and checks that the programs, the desktop entry, the
# icon and the README (the banner's home page) are where the desktop looks for them.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(expected bin/lumbrel bin/lumbrel-cli share/applications/lumbrel.desktop
                 share/icons/hicolor/64x64/apps/lumbrel.png share/doc/lumbrel/README.md)
  if(NOT EXISTS "${PREFIX}/${expected}")
    message(FATAL_ERROR "not installed: ${expected}")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
