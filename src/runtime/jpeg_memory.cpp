// libjpeg's system-dependent memory interface, on the run-time heap.
//
// libjpeg is linked statically; defining these functions here keeps its own
// back end (plain malloc) out of the link, so the codec's working memory
// comes from the module's heap like everything else.
#include <mirl/runtime.h>

#include <cstddef>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>

struct backing_store_struct;

void *jpeg_get_small(j_common_ptr, size_t size) { return rtMalloc(size); }
void jpeg_free_small(j_common_ptr, void *object, size_t) { rtFree(object); }
void *jpeg_get_large(j_common_ptr, size_t size) { return rtMalloc(size); }
void jpeg_free_large(j_common_ptr, void *object, size_t) { rtFree(object); }

// There is no backing store: claim that everything needed is available, so
// libjpeg never asks for one; a request that does not fit fails as
// "Insufficient memory".
size_t jpeg_mem_available(j_common_ptr, size_t, size_t maxBytesNeeded, size_t) { return maxBytesNeeded; }

void jpeg_open_backing_store(j_common_ptr cinfo, backing_store_struct *, long) {
    cinfo->err->msg_code = JERR_NO_BACKING_STORE;
    cinfo->err->error_exit(cinfo);
}

long jpeg_mem_init(j_common_ptr) { return 0; }
void jpeg_mem_term(j_common_ptr) {}
}
