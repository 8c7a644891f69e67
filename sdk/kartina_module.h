/*
 * kartina_module.h - the contract between Kartina and its plug-in modules.
 *
 * A module is a shared library (file name ending in ".dll", any letter case,
 * e.g. "filters.Dll" or "filters.dll") placed in the folder that holds the
 * kartina program, in ~/.local/share/kartina/modules ($XDG_DATA_HOME) or in a
 * folder of KARTINA_MODULE_PATH. At start-up (and on Ctrl+R) Kartina loads
 * every such file, asks it how many functions it offers (Function_1) and
 * their names (Function_2), and lists the names in its function list. When
 * the user applies function number n to a picture, Kartina calls the module's
 * export Procedure_<n>.
 *
 * Each module runs in a process of its own: its global state lasts from call
 * to call for as long as that process lives, which ends only when a call
 * crashes, exits or is ended by the user; the next call then starts a fresh
 * one, which loads the module again.
 *
 * Contract version 1. Later versions only add fields at the end of
 * KartinaPictureOps; check ops->size before using a field that is not in
 * version 1.
 *
 * Colours are 32-bit values 0x00BBGGRR: red in the lowest byte, then green,
 * then blue, top byte 0. The colour handed to a procedure is the user's chosen
 * colour as Kartina holds it: while the user has chosen none it is
 * KARTINA_NO_COLOR, whose top byte is not 0, so it never equals a pixel.
 *
 * Texts are zero-terminated Windows-1251. Module sources may stay UTF-8:
 * compile them with gcc's -fexec-charset=CP1251 and string literals come out
 * in Windows-1251 (clang has no such option: write the names as "\xC8..."
 * escapes instead).
 *
 * kartina_module_util.h adds helpers most modules want: the selection clipped
 * to the picture, the name table and Procedure_<n> exports, channel packing.
 *
 * See docs/modules.md for a complete example and how to build and install it.
 */
#ifndef KARTINA_MODULE_H
#define KARTINA_MODULE_H

#include <stdint.h>

/* The contract this header describes; see "Contract version 1" above. */
#define KARTINA_CONTRACT_VERSION 1

#if defined(__i386__)
#define KARTINA_CALL __attribute__((stdcall))
#else
#define KARTINA_CALL
#endif

#ifdef __cplusplus
#define KARTINA_EXTERN_C extern "C"
#else
#define KARTINA_EXTERN_C
#endif
#define KARTINA_EXPORT KARTINA_EXTERN_C __attribute__((visibility("default")))

#define KARTINA_NO_COLOR 0x1FFFFFFFu      /* the colour passed while the user has picked none */
#define KARTINA_INVALID_COLOR 0xFFFFFFFFu /* what a read outside the picture gives */

/* The largest number of functions one module can offer; names past the 64th
   are not listed. Names longer than 255 bytes are cut after the 255th. */
#define KARTINA_MAX_FUNCTIONS 64
#define KARTINA_MAX_NAME 255

typedef struct KartinaPicture KartinaPicture;

/*
 * Operations on a picture. Every picture a module sees starts with a pointer
 * to this table; call through it, e.g. p->ops->width(p).
 */
typedef struct KartinaPictureOps {
    uint32_t size; /* sizeof(KartinaPictureOps) as the host filled it: later fields are added at the end */
    int32_t (*width)(const KartinaPicture *picture);
    int32_t (*height)(const KartinaPicture *picture);
    /* 0x00BBGGRR; KARTINA_INVALID_COLOR outside the picture */
    uint32_t (*get_pixel)(const KartinaPicture *picture, int32_t x, int32_t y);
    /* ignored outside the picture; the top byte of color is dropped */
    void (*set_pixel)(KartinaPicture *picture, int32_t x, int32_t y, uint32_t color);
    /* 1 done; 0 refused (negative or too large), nothing changed. The
       overlapping top-left part is kept and new area is white. */
    int32_t (*resize)(KartinaPicture *picture, int32_t width, int32_t height);
    /* Row y, left to right: width values 0x00BBGGRR. NULL outside the picture.
       Valid until the picture is resized or destroyed or the procedure
       returns (the next call may find the picture elsewhere in memory).
       Keep the top byte 0. */
    uint32_t *(*row)(KartinaPicture *picture, int32_t y);
    /* A new white picture, or NULL when the size is refused. */
    KartinaPicture *(*create)(int32_t width, int32_t height);
    /* Frees a picture made by create (or the one handed in, once replaced). */
    void (*destroy)(KartinaPicture *picture);
} KartinaPictureOps;

struct KartinaPicture {
    const KartinaPictureOps *ops;
};

/*
 * Function_1: the number of functions the module offers. The host keeps the
 * low 8 bits and lists at most KARTINA_MAX_FUNCTIONS names.
 *
 * Function_2: the name of function n (1-based), zero-terminated Windows-1251.
 * The text stays the module's; the host copies it at once. Called for
 * n = 1, 2, ... count (at most KARTINA_MAX_FUNCTIONS), once each, right after
 * loading. Only the low 8 bits of n are defined. Returning NULL makes the whole module fail to load.
 * A module whose count is 0 needs no Function_2.
 */
KARTINA_EXPORT uint32_t KARTINA_CALL Function_1(void);
KARTINA_EXPORT const char *KARTINA_CALL Function_2(uint8_t n);

/*
 * Procedure_<n> (n in decimal, no leading zeros: Procedure_1 ... Procedure_64)
 * is function n itself. It receives the user's selection ordered so that
 * left <= right and top <= bottom, in picture pixels (origin top-left, y down).
 *
 * Reading the rectangle: take the edges as inclusive and clip them to the
 * picture, i.e. work on columns max(left,0) .. min(right, width-1) and rows
 * max(top,0) .. min(bottom, height-1). The whole-picture selection arrives as
 * (0, 0, width, height), so clipping makes it the whole picture; a dragged
 * selection arrives as the pixels under the pointer. The edges may lie outside
 * the picture, negative ones included; an empty intersection means: change
 * nothing.
 *
 * *picture is the picture to work on. Change it in place, or replace it: make
 * a new one with ops->create, fill it, destroy the old one with ops->destroy
 * and store the new one in *picture. On return *picture must be a live picture
 * of the host's; anything else (NULL included) makes the run fail and the host
 * keeps its own picture. If the procedure destroyed that one before failing,
 * the host takes the live picture left in *picture, or else an empty one.
 *
 * A crash, an exit or an escaping C++ exception inside a procedure costs that
 * run only: the user sees it fail and can undo it. A picture handle is good
 * for the call it was given in; one kept from an earlier call is refused.
 */
KARTINA_EXPORT void KARTINA_CALL Procedure_1(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t color,
                                             KartinaPicture **picture);

typedef uint32_t(KARTINA_CALL *KartinaFunction1)(void);
typedef const char *(KARTINA_CALL *KartinaFunction2)(uint8_t n);
typedef void(KARTINA_CALL *KartinaProcedure)(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t color,
                                             KartinaPicture **picture);

#endif /* KARTINA_MODULE_H */
