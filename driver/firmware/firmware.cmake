# The pod's 8051 programs: pod.c is built by SDCC once per image, each image
# is laid out as an 8,192-byte memory image (long jump at 0, 0xAA where no
# program is) and embedded in the driver as data by a generated source file.
# Nothing binary is kept in the source tree.
#
# The data goes into a small static library of its own, veltra_firmware_images,
# which the driver links (so the images are part of libveltra.so) and so does
# the simulated pod, which recognises a downloaded image by its content.
#
# Included from driver/CMakeLists.txt after veltra and veltra_static exist.

find_program(VELTRA_SDCC sdcc)
if(NOT VELTRA_SDCC)
  message(FATAL_ERROR
    "sdcc (the Small Device C Compiler) was not found; the pod firmware "
    "cannot be built without it. Run scripts/install-deps, or install the "
    "Debian packages sdcc and sdcc-ucsim.")
endif()

# One row per image: the name (also its ImageId in firmware_images.h, in this
# order), IMAGE_KIND and VARIANT of pod.c, and how many bytes the driver
# downloads of it (the program must lie inside them).
set(VELTRA_FIRMWARE_IMAGES
  "Capture8      1  8 4096"
  "Capture16     1 16 4096"
  "NoDigital     2  0 4096"
  "Analog1       3  1 4096"
  "Analog2       3  2 4096"
  "Clock1        4  1 4096"
  "Clock4        4  4 4096"
  "Clock5        4  5 4096"
  "Clock6        4  6 4096"
  "Clock7        4  7 4096"
  "Clock8        4  8 4096"
  "Clock9        4  9 4096"
  "Generator8    5  8 4096"
  "Generator16   5 16 4096"
  "EepromAccess  6  0 8192"
  "Mode1         7  1 4096"
  "Mode2         7  2 4096"
  "Mode3         7  3 4096"
  "Mode4         7  4 4096"
  "Mode5         7  5 4096"
  "Mode6         7  6 4096"
  "Mode7         7  7 4096"
  "Mode8         7  8 4096"
  "Mode9         7  9 4096"
  "Mode10        7 10 4096"
  "Mode11        7 11 4096"
  "Mode12        7 12 4096"
  "Mode13        7 13 4096")

set(fw_src ${CMAKE_CURRENT_SOURCE_DIR}/firmware)
set(fw_out ${CMAKE_CURRENT_BINARY_DIR}/firmware)
set(fw_manifest_text "")
set(fw_hex_files "")

foreach(row IN LISTS VELTRA_FIRMWARE_IMAGES)
  string(REGEX REPLACE " +" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 kind)
  list(GET fields 2 variant)
  list(GET fields 3 limit)
  set(dir ${fw_out}/${name})
  set(hex ${dir}/${name}.ihx)
  # The program starts at 0x200: the reset jump at 0 and the no-digital
  # image's divider byte at 0x19F are placed by pod.c itself.
  add_custom_command(
    OUTPUT ${hex}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${VELTRA_SDCC} -mmcs51 --std-c99 --opt-code-size
            --code-loc 0x0200 --code-size ${limit}
            --xram-loc 0xE000 --xram-size 0x200 --iram-size 256
            -DIMAGE_KIND=${kind} -DVARIANT=${variant}
            -o ${hex} ${fw_src}/pod.c
    DEPENDS ${fw_src}/pod.c ${fw_src}/fx2_regs.h
    COMMENT "SDCC: firmware image ${name}"
    VERBATIM)
  list(APPEND fw_hex_files ${hex})
  string(APPEND fw_manifest_text "${name} ${hex} ${limit}\n")
endforeach()

set(fw_manifest ${fw_out}/images.txt)
file(GENERATE OUTPUT ${fw_manifest} CONTENT "${fw_manifest_text}")
set(fw_generated ${fw_out}/firmware_image_data.cpp)
add_custom_command(
  OUTPUT ${fw_generated}
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${fw_manifest} -DOUTPUT=${fw_generated}
          -P ${fw_src}/embed_images.cmake
  DEPENDS ${fw_hex_files} ${fw_manifest} ${fw_src}/embed_images.cmake
  COMMENT "Embedding the firmware images"
  VERBATIM)
add_library(veltra_firmware_images STATIC ${fw_generated})
veltra_target_defaults(veltra_firmware_images)
target_compile_options(veltra_firmware_images PRIVATE -fvisibility=hidden)
target_include_directories(veltra_firmware_images PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(veltra_objects PUBLIC veltra_firmware_images)
# veltra and veltra_static take the objects, not the object library's links.
target_link_libraries(veltra PRIVATE veltra_firmware_images)
target_link_libraries(veltra_static PUBLIC veltra_firmware_images)
