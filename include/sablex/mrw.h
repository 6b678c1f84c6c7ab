/* The public C API of libsablex: conversion options, one conversion job at a
 * time on the library's worker thread, the last error and its messages, and
 * enumeration of output formats and fonts. */
#ifndef SABLEX_MRW_H
#define SABLEX_MRW_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(SABLEX_BUILDING_LIBRARY)
#define MRW_API __attribute__((visibility("default")))
#else
#define MRW_API
#endif

/* Calling convention of the exported functions and of the callbacks. The
 * library was designed for stdcall; on Linux there is one convention. */
#define MRW_CALL

/* Length-prefixed UTF-16 string, as made by SysAllocString: the pointer
 * addresses the first code unit, a 32-bit byte count sits just before it and
 * a NUL code unit follows the text. Free with SysFreeString. */
typedef unsigned short MrwOleChar;
typedef MrwOleChar* BSTR;

/* API error codes returned by mrwLastError. */
enum {
    MRW_OK = 0,
    MRW_ERR_POSTSCRIPT = 1,
    MRW_ERR_INTERRUPT = 2,
    MRW_ERR_FILE_ACCESS = 3,
    MRW_ERR_FONT = 4,
    MRW_ERR_IO = 5,
    MRW_ERR_LIMIT = 6,
    MRW_ERR_MEMORY = 7,
    MRW_ERR_STARTUP = 8
};

/* Output format codes for mrwConvert. */
enum {
    MRW_FORMAT_CGM = 2,
    MRW_FORMAT_WPG = 3,
    MRW_FORMAT_MIF = 5,
    MRW_FORMAT_WMF = 11,
    MRW_FORMAT_TXT = 12,
    MRW_FORMAT_EMF = 16,
    MRW_FORMAT_BBOX = 17,
    MRW_FORMAT_SVG = 22,
    MRW_FORMAT_TIFF = 80,
    MRW_FORMAT_GIF = 81,
    MRW_FORMAT_BMP = 82
};

typedef void(MRW_CALL* MrwDoneCallback)(int pages, void* user);
typedef int(MRW_CALL* MrwFormatCallback)(int code, const char* extension,
                                          const char* description, void* user);
typedef int(MRW_CALL* MrwFormatCallbackW)(int code, BSTR extension,
                                           BSTR description, void* user);
typedef int(MRW_CALL* MrwFontCallback)(const char* family, const char* medium,
                                        const char* bold, const char* italic,
                                        const char* bolditalic, void* user);
typedef int(MRW_CALL* MrwFontCallbackW)(BSTR family, BSTR medium, BSTR bold,
                                         BSTR italic, BSTR bolditalic,
                                         void* user);

/* Stores a job (input path, output path, format code, completion callback and
 * its user word) and wakes the worker; returns 0. One job waits to start at a
 * time: while a job runs, or another stored job has not started yet, the call
 * blocks until the worker has taken that job, so every job stored runs and
 * calls back. From inside a callback, when a job already waits, it returns
 * MRW_ERR_LIMIT (6) without storing. The callback runs on the worker thread
 * with the number of pages shown minus one. */
MRW_API int MRW_CALL mrwConvert(const char* input, const char* output,
                                int format, MrwDoneCallback callback,
                                void* user);
/* Cancels every job stored so far and waits until the running one has ended
 * (well within a second, whatever the document does); returns 0. A cancelled
 * job ends with MRW_ERR_INTERRUPT and still calls back. */
MRW_API int MRW_CALL mrwCancel(void);
/* The API error code of the last job (MRW_OK ... MRW_ERR_STARTUP). */
MRW_API int MRW_CALL mrwLastError(void);
/* Copies the messages collected during the last job, with their NUL, into
 * buffer: 0 when copied, 1 when size is too small (buffer untouched). */
MRW_API int MRW_CALL mrwLastErrorMessage(char* buffer, unsigned size);
/* Length of the collected message text, 0 when there is none. */
MRW_API int MRW_CALL mrwLastErrorMessageLength(void);

MRW_API int MRW_CALL mrwEnumOutputFormats(MrwFormatCallback callback,
                                          void* user);
/* As mrwEnumOutputFormats with UTF-16 strings, freed after each call. */
MRW_API int MRW_CALL mrwEnumOutputFormatsW(MrwFormatCallbackW callback,
                                           void* user);
/* Calls back once per font family of the font directory's "Fonts.ini";
 * 1 when the list was read, 0 when it could not be. */
MRW_API int MRW_CALL mrwEnumFonts(MrwFontCallback callback, void* user);
MRW_API int MRW_CALL mrwEnumFontsW(MrwFontCallbackW callback, void* user);

/* Reads an options file; returns 0 whether or not it could be read. */
MRW_API int MRW_CALL mrwLoadOptionsFromFile(const char* path);
/* Adds a font substitution (0, or 1 when the map is full); the name "default"
 * instead sets the default font to the target family's face of target_style. */
MRW_API int MRW_CALL mrwMapFont(const char* name, int style,
                                const char* target, int target_style);
MRW_API int MRW_CALL mrwRemoveFontMappings(void);

/* Option setters: each stores its value and returns 0. */
MRW_API int MRW_CALL mrwIgnoreImages(int ignore);
MRW_API int MRW_CALL mrwIgnoreText(int ignore);
MRW_API int MRW_CALL mrwIgnorePaths(int ignore);
MRW_API int MRW_CALL mrwScaleText(float percent);
MRW_API int MRW_CALL mrwSetInsertMode(int mode);
MRW_API int MRW_CALL mrwSetVdcExtent(const int extent[4]);
MRW_API int MRW_CALL mrwConvertCharactersToString(int on);
MRW_API int MRW_CALL mrwConvertCharactersToPaths(int on);
MRW_API int MRW_CALL mrwSetClippingMode(int mode);
MRW_API int MRW_CALL mrwSetCroppingMode(int mode);
MRW_API int MRW_CALL mrwSetPageSize(float width_mm, float height_mm);
MRW_API int MRW_CALL mrwSetCGMVersion(int version);
MRW_API int MRW_CALL mrwSetOfficeVersion(int version);
MRW_API int MRW_CALL mrwSetBBoxMargin(float margin);
MRW_API int MRW_CALL mrwSetClippingRectangle(float x0, float y0, float x1,
                                             float y1);
MRW_API int MRW_CALL mrwSetDPI(int dpi);
MRW_API int MRW_CALL mrwSetTIFFCompression(int compression);
MRW_API int MRW_CALL mrwSetScalingMode(int mode);
MRW_API int MRW_CALL mrwSetColorDepth(int mode);
MRW_API int MRW_CALL mrwSetBaseDelta(float delta);

/* Frees a string made by the library's string allocator; null is ignored.
 * The wide enumerations free the strings they pass once each callback has
 * returned, so a callback copies what it keeps and frees nothing. */
MRW_API void SysFreeString(BSTR s);

#ifdef __cplusplus
}
#endif

#endif
