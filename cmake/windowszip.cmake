# The Windows zip: build-windows/zubconverter-<version>-windows-x64.zip holds one folder of that name,
# a program folder that works where it is unzipped: the executables, the shipped files (conf/, gui/,
# data/) and the portable marker, so that everything the program writes stays in that folder.
# Programs are linked statically (cmake/mingw-w64-x86_64.cmake): no DLL beyond Windows' own.
get_directory_property(ZUB_VERSION_SUFFIX DIRECTORY ${PROJECT_SOURCE_DIR}/src/core DEFINITION ZUB_VERSION_SUFFIX)
set(ZUB_WINDOWS_ZIP_NAME zubconverter-${PROJECT_VERSION}${ZUB_VERSION_SUFFIX}-windows-x64)
set(ZUB_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/${ZUB_WINDOWS_ZIP_NAME}.zip)
set(zip_stage ${CMAKE_BINARY_DIR}/zip-stage)
add_custom_target(windows_zip ALL
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zip_stage} ${ZUB_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zip_stage}/${ZUB_WINDOWS_ZIP_NAME}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:zubconverter-cli> ${ZUB_APP_DIR}/portable
          ${zip_stage}/${ZUB_WINDOWS_ZIP_NAME}/
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${ZUB_APP_DIR}/conf ${zip_stage}/${ZUB_WINDOWS_ZIP_NAME}/conf
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${ZUB_APP_DIR}/gui ${zip_stage}/${ZUB_WINDOWS_ZIP_NAME}/gui
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${ZUB_APP_DIR}/data ${zip_stage}/${ZUB_WINDOWS_ZIP_NAME}/data
  COMMAND ${CMAKE_COMMAND} -E chdir ${zip_stage}
          ${CMAKE_COMMAND} -E tar cf ${ZUB_WINDOWS_ZIP} --format=zip -- ${ZUB_WINDOWS_ZIP_NAME}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zip_stage}
  DEPENDS zubconverter-cli zub_resources jchoice mister_data
  COMMENT "Packing ${ZUB_WINDOWS_ZIP_NAME}.zip"
  VERBATIM)
