/* Vortanex addition to this copy of zlib's deflate: see vtx_deflate_index in deflate.c. */
#ifndef VTX_DEFLATE_H
#define VTX_DEFLATE_H
#include "zlib.h"
#ifdef __cplusplus
extern "C" {
#endif
int ZEXPORT vtx_deflate_index(z_streamp strm, const Bytef *data, uLong n, unsigned *sorted, unsigned *start,
                              unsigned *seen, unsigned short *prev4, unsigned short *prev6);
#ifdef __cplusplus
}
#endif
#endif
