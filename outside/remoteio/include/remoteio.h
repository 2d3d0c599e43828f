/* remoteio: 256 words of 16 bits that a Remote RAS station reaches through the "ZR" area.
   Both functions return 0 on success and nonzero when the word number is above 255 or the
   store cannot be read or written. */
#ifndef REMOTEIO_H
#define REMOTEIO_H

#if defined(_WIN32) && defined(REMOTEIO_BUILD)
#define REMOTEIO_API __declspec(dllexport)
#elif defined(_WIN32)
#define REMOTEIO_API __declspec(dllimport)
#elif defined(REMOTEIO_BUILD)
#define REMOTEIO_API __attribute__((visibility("default")))
#else
#define REMOTEIO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The word in the low 16 bits of *pnValue; the upper bits are zero. */
REMOTEIO_API int QmxDevWordRead(unsigned int nWord, unsigned int* pnValue);
/* Stores the low 16 bits of nValue. */
REMOTEIO_API int QmxDevWordWrite(unsigned int nWord, unsigned int nValue);

#ifdef __cplusplus
}
#endif

#endif
