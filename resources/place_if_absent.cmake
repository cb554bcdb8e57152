# Copies SRC to DST unless DST exists, then touches STAMP.
if(NOT EXISTS "${DST}")
  get_filename_component(dir "${DST}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  file(COPY_FILE "${SRC}" "${DST}")
endif()
file(TOUCH "${STAMP}")
