# How an executable that contains a module is laid out: non-PIE, with its
# image at the start of the console's user memory, so that every address of
# the module's code and data fits the 32-bit fields of its records and of
# the graphics engine's command words.
set(MIRL_IMAGE_ADDRESS 0x08804000)

add_library(mirl_image_layout INTERFACE)
target_link_options(mirl_image_layout INTERFACE
  -no-pie
  -Wl,-Ttext-segment=${MIRL_IMAGE_ADDRESS}
  -Wl,-z,max-page-size=4096)
