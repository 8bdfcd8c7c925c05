# SPDX-License-Identifier: GPL-3.0-or-later
# `cmake --build build --target format` rewrites every C++ source of the
# project in the form .clang-format describes.
find_program(VORN_CLANG_FORMAT NAMES clang-format clang-format-14)
if(VORN_CLANG_FORMAT)
  file(GLOB_RECURSE VORN_FORMAT_SOURCES CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h
       ${PROJECT_SOURCE_DIR}/tests/*.cpp ${PROJECT_SOURCE_DIR}/tests/*.h ${PROJECT_SOURCE_DIR}/tests/*.c
       ${PROJECT_SOURCE_DIR}/bench/*.cpp ${PROJECT_SOURCE_DIR}/bench/*.h
       ${PROJECT_SOURCE_DIR}/tools/*.cpp ${PROJECT_SOURCE_DIR}/tools/*.h)
  add_custom_target(format
    COMMAND ${VORN_CLANG_FORMAT} -style=file -i ${VORN_FORMAT_SOURCES}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "clang-format over the sources")
endif()
