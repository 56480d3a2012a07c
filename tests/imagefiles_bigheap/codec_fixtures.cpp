// The image-file tests' codec helpers, shared with this binary.
#include "../imagefiles/codec_fixtures.cpp"
