/*
 * The plug-in interface of Calvorine_24 (brevant) for Linux x86_64.
 *
 * A plug-in is an ELF shared library named *.zpi (image plug-in) or *.zpv
 * (sequence plug-in), any letter case, lying in the program's own folder.
 * The program loads it with dlopen() by its absolute path for one call and
 * unloads it right after, so a plug-in keeps no state between calls and no
 * pointer it was given outlives the call it was given in.
 *
 * Before it lists a plug-in, the program loads it once in a separate
 * process of its own and asks ZPI_Identification and ZPI_GetExtension there;
 * a library that crashes, exits or takes more than 5 seconds there is not
 * listed.
 *
 * Every entry point is a plain C function with default visibility, called
 * with the platform's ordinary (System V) calling convention, on the
 * program's one GUI thread. A plug-in must not let a C++ exception leave an
 * entry point; the program catches those it can, but a crash inside a
 * running plug-in (a bad pointer, an abort) ends the whole program: there is
 * no protection against native faults.
 *
 * docs/PLUGINS.md describes the interface in prose, with the two example
 * plug-ins.
 */
#ifndef BREVANT_PLUGIN_H
#define BREVANT_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Written by the host into PlugInRootStru.abiVersion. Grows only when a
 * record changes in a way an older plug-in could misread. */
#define BREVANT_PLUGIN_ABI_VERSION 1

/* What ZPI_GetPlugInVersion returns. Version 10 plug-ins need an open image
 * and report "image changed" in the low byte of their result; version 11
 * plug-ins also run without an image and report success with 0. */
#define ZPI_VERSION_10 10
#define ZPI_VERSION_11 11

/* Extension codes the program gives meaning to (sequence plug-ins only):
 * the sequence panel's transition and morph editor buttons. */
#define ZPI_EXT_TRANSITION_EDITOR 1010
#define ZPI_EXT_MORPH_EDITOR 1011

/* Host callback codes. */
#define ZPI_CB_SAVE_UNDO 0          /* undo snapshot of the current image */
#define ZPI_CB_COMMIT_IMAGE 1       /* image copied into its backup */
#define ZPI_CB_RESTORE_IMAGE 2      /* backup copied into the image */
#define ZPI_CB_NEW_IMAGE 3          /* new blank page of *NewWidth x *NewHeight */
#define ZPI_CB_NEW_IMAGE_SEQUENCE 4 /* as 3, and a sequence started from it */
#define ZPI_CB_RENEW_SEQUENCE 5     /* the current sequence replaced by one from the image */
#define ZPI_CB_INSERT_FRAME 6       /* FrameBitmap inserted at FrameIndex, FrameDelay */
#define ZPI_CB_APPEND_FRAME 7       /* FrameBitmap appended with FrameDelay */
#define ZPI_CB_GET_FRAME 8          /* FrameBitmap := frame FrameIndex, lent */
#define ZPI_CB_RELEASE_FRAME 9      /* the frame lent by 8 given back */

/* The description buffer handed to ZPI_Description: the text at offset 0,
 * NUL-terminated within 2048 bytes; the developer's link (http or https) at
 * offset 2048, NUL-terminated within 128 bytes. The host clears the buffer
 * before every call. */
#define ZPI_DESCRIPTION_SIZE 2176
#define ZPI_DESCRIPTION_TEXT_SIZE 2048
#define ZPI_DESCRIPTION_LINK_OFFSET 2048
#define ZPI_DESCRIPTION_LINK_SIZE 128

/* The host reads at most this many bytes of the identification text. */
#define ZPI_IDENTIFICATION_MAX 256

/* The x (and y) of the point that separates two polygons of a selection. */
#define ZPI_POLY_SEPARATOR 0xFFFFF

/* One pixel plane. 24-bit planes hold pixels as bytes B, G, R; 8-bit planes
 * hold levels 0..255. Rows are padded to a multiple of 4 bytes. The planes
 * the host hands out are bottom-up: memory row 0 is the bottom picture row,
 * so picture row y (counted from the top) starts at
 * pixels + (height - 1 - y) * stride. A plane that does not exist has
 * pixels == NULL and width == height == 0. */
typedef struct BrevantPlane {
  uint8_t* pixels;      /* 0  */
  int32_t width;        /* 8  */
  int32_t height;       /* 12 */
  int32_t stride;       /* 16: bytes from one memory row to the next */
  int32_t bitsPerPixel; /* 20: 24 or 8 */
  int32_t bottomUp;     /* 24: 1 when memory row 0 is the bottom row */
  int32_t reserved;     /* 28 */
} BrevantPlane;         /* 32 bytes */

/* The current document and its selection. Each plane pointer is NULL when
 * the plane does not exist (no image open, no contour built, no tile). */
typedef struct PlugInSelStru {
  uint32_t size;         /* 0: sizeof(PlugInSelStru) */
  uint32_t reserved;     /* 4 */
  BrevantPlane* Image;   /* 8: 24-bit image */
  BrevantPlane* Backup;  /* 16: 24-bit backup (what undo and blending read) */
  BrevantPlane* Mask;    /* 24: 8-bit mask */
  BrevantPlane* Stroke;  /* 32: 8-bit stroke mask */
  BrevantPlane* Contour; /* 40: 8-bit contour */
  BrevantPlane* Tile;    /* 48: 8-bit background tile */
  BrevantPlane* Texture; /* 56: 24-bit texture */
  /* The polygons of the page's selection: PolyCount points, each two
   * int32_t (x, then y: a picture column and a row counted from the top),
   * the page view's own array, valid until ZPI_Execute returns (after
   * callbacks 3, 4 and 5 these fields describe the new current document).
   * PolyCount counts the separators too: a point whose x is
   * ZPI_POLY_SEPARATOR stands between two polygons. Every other point lies
   * in the picture. The polygons come in the order the selection was made: a
   * rectangle gives its four corner pixels, an ellipse points around it
   * through its outermost pixels, a free-hand or polygon selection its points
   * as drawn; a magic-wand region, and a selection that was inverted, give
   * the outlines of their pixels, in the order of their first points row
   * by row (a hole's outline runs the other way round from a region's).
   * Without a selection PolyCount is 0 and PolyPoints NULL. */
  int32_t PolyCount;     /* 64 */
  int32_t reserved2;     /* 68 */
  const int32_t* PolyPoints; /* 72: PolyCount pairs (x, y) */
  /* The bounds of the page's selection, rows from the top, last column and
   * row inside; all 0 without a selection. */
  int32_t SelX1, SelY1;  /* 80, 84: top left */
  int32_t SelX2, SelY2;  /* 88, 92: bottom right */
  /* The work rectangle (what the last strokes touched), rows counted from
   * the top: RectY1 is the bottom bound and RectY2 the top bound. A
   * whole-image rectangle reads (0, height-1, width, -1); an empty one
   * (width, -1, 0, height-1). */
  int32_t RectX1, RectY1; /* 96, 100 */
  int32_t RectX2, RectY2; /* 104, 108 */
} PlugInSelStru;          /* 112 bytes */

/* The descriptors the plane pointers of PlugInSelStru point to. A plane
 * that does not exist is all zero here. */
typedef struct PlugInBitmapStru {
  uint32_t size;           /* 0 */
  uint32_t reserved;       /* 4 */
  BrevantPlane ImageBmp;   /* 8 */
  BrevantPlane BackupBmp;  /* 40 */
  BrevantPlane MaskBmp;    /* 72 */
  BrevantPlane StrokeBmp;  /* 104 */
  BrevantPlane ContourBmp; /* 136 */
  BrevantPlane TileBmp;    /* 168 */
  BrevantPlane TextureBmp; /* 200 */
} PlugInBitmapStru;        /* 232 bytes */

/* The document's five planes once more, in the order image-processing code
 * expects them; the same descriptors as above. */
typedef struct PlugInIplStru {
  uint32_t size;             /* 0 */
  uint32_t reserved;         /* 4 */
  BrevantPlane* ImageIpl;    /* 8 */
  BrevantPlane* BackupIpl;   /* 16 */
  BrevantPlane* MaskIpl;     /* 24 */
  BrevantPlane* StrokeIpl;   /* 32 */
  BrevantPlane* ContourIpl;  /* 40 */
} PlugInIplStru;             /* 48 bytes */

/* Drawing contexts are not part of this interface: all five are NULL. A
 * plug-in draws into the planes. */
typedef struct PlugInDCStru {
  uint32_t size;    /* 0 */
  uint32_t reserved;/* 4 */
  void* ImageDC;    /* 8 */
  void* BackupDC;   /* 16 */
  void* MaskDC;     /* 24 */
  void* StrokeDC;   /* 32 */
  void* Reserved;   /* 40 */
} PlugInDCStru;     /* 48 bytes */

/* What the page shows. */
typedef struct PlugInViewStru {
  uint32_t size;      /* 0 */
  int32_t ViewOpen;   /* 4: 1 when an image page is open */
  int32_t FrameCount; /* 8: frames of the document's sequence, -1 without one */
  int32_t reserved;   /* 12 */
} PlugInViewStru;     /* 16 bytes */

/* The frame slot shared with the callback. */
typedef struct PlugInFrameStru {
  uint32_t size;      /* 0 */
  uint32_t Status;    /* 4: 1 when an image is open, else 0 */
  /* The size a new page gets (codes 3 and 4): the New image proposal, which
   * a plug-in may overwrite before the call; 2..9999 each, else the call
   * fails. A page made this way leaves its size as the next proposal. */
  int32_t* NewWidth;  /* 8 */
  int32_t* NewHeight; /* 16 */
  int32_t FrameIndex; /* 24: written by the plug-in for codes 6, 8, 9 */
  int32_t FrameDelay; /* 28: hundredths of a second (codes 6, 7), 0..65535 */
  /* Codes 6 and 7: written by the plug-in, a 24-bit plane of its own memory
   * (any row order), copied by the host. Code 8: written by the host, the
   * frame's own bottom-up plane, which the plug-in may draw on until it
   * calls 9 with the same FrameIndex, and which no other callback may
   * outlive. */
  BrevantPlane FrameBitmap; /* 32 */
} PlugInFrameStru;          /* 64 bytes */

/* The root handed to ZPI_Execute. The host fills every record freshly for
 * the call, zeroes what it does not fill, and fills them again in place after
 * callbacks 3, 4 and 5, so the pointers stay valid during the call and then
 * describe the new current document. */
typedef struct PlugInRootStru {
  uint32_t size;             /* 0: sizeof(PlugInRootStru) */
  uint32_t abiVersion;       /* 4: BREVANT_PLUGIN_ABI_VERSION */
  PlugInSelStru* Sel;        /* 8 */
  PlugInBitmapStru* Bitmaps; /* 16 */
  PlugInIplStru* Ipl;        /* 24 */
  PlugInDCStru* DCs;         /* 32 */
  PlugInViewStru* Views;     /* 40 */
  PlugInFrameStru* Frame;    /* 48 */
} PlugInRootStru;            /* 56 bytes */

/* The host's callback: one of the ZPI_CB_ codes; returns 1 (TRUE) or 0
 * (FALSE). Valid only during ZPI_Execute, on the calling thread. Unknown
 * codes do nothing and return 1. */
typedef uint8_t (*PlugInHostCallback)(int32_t code);

/* Entry points, looked up by these names. */
typedef const char* (*ZPI_IdentificationFn)(void);
typedef int32_t (*ZPI_GetExtensionFn)(void);
typedef int32_t (*ZPI_GetPlugInVersionFn)(void);
typedef int32_t (*ZPI_ExecuteFn)(PlugInRootStru* root, PlugInHostCallback callback);
typedef void (*ZPI_DescriptionFn)(char* buffer);

#define BREVANT_PLUGIN_EXPORT __attribute__((visibility("default")))

#ifndef BREVANT_PLUGIN_HOST
/* Required: the menu caption, NUL-terminated UTF-8 (plain text). A file
 * without it is not a plug-in. */
BREVANT_PLUGIN_EXPORT const char* ZPI_Identification(void);
/* Optional: an extension code (see ZPI_EXT_). */
BREVANT_PLUGIN_EXPORT int32_t ZPI_GetExtension(void);
/* Required to run: ZPI_VERSION_10 or ZPI_VERSION_11. */
BREVANT_PLUGIN_EXPORT int32_t ZPI_GetPlugInVersion(void);
/* Required to run. Version 10: non-zero low byte = the image was changed.
 * Version 11: 0 = success. */
BREVANT_PLUGIN_EXPORT int32_t ZPI_Execute(PlugInRootStru* root, PlugInHostCallback callback);
/* Optional: fills the ZPI_DESCRIPTION_SIZE-byte buffer for the browser. */
BREVANT_PLUGIN_EXPORT void ZPI_Description(char* buffer);
#endif

#ifdef __cplusplus
}
#endif

#endif /* BREVANT_PLUGIN_H */
