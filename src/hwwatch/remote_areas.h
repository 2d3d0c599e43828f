// The Remote RAS device areas: per-element reads and writes of bits, words and double words,
// each answering a result code of the reply blocks.
#pragma once

#include <windows.h>

#define RAS_OK 0
#define RAS_ERR_AREA 9509
#define RAS_ERR_RANGE 9511
#define RAS_ERR_SUBCOMMAND 9531
#define RAS_ERR_ACCESS 9532
#define RAS_ERR_READONLY 9533
#define RAS_ERR_NOT_PERMITTED 9534
#define RAS_ERR_FAILED 9535

#define RAS_AREA_LS 0x40
#define RAS_AREA_ZR 0x48
#define RAS_AREA_VLT 0x50
#define RAS_AREA_FAN 0x52
#define RAS_AREA_TMP 0x54
#define RAS_AREA_DIN 0x56
#define RAS_AREA_DOUT 0x58
#define RAS_AREA_ALM 0x5A
#define RAS_AREA_LAMP 0x5C
#define RAS_AREA_RST 0x60
#define RAS_AREA_ERR 0x6A
#define RAS_AREA_ERRM 0x6C

#define RAS_SHARED_WORDS 256

// The numbered status words behind most areas (served from the published status image).
class CRasStatusWords {
public:
    virtual ~CRasStatusWords() = default;
    virtual int ReadWord(int nWord, WORD* pwValue) = 0;
    virtual int WriteWord(int nWord, WORD wValue) = 0;
};

// Reads the numbered status word from a status image (no lock; the caller holds the copy).
struct RemoteStatusImage;
int ReadStatusWord(const RemoteStatusImage& image, int nWord, WORD* pwValue);

class CRasAreas {
public:
    explicit CRasAreas(CRasStatusWords* pWords);

    // The area is bits 8 to 15 of dwAddress; nBit is 0 to 15.
    int ReadBit(DWORD dwAddress, DWORD dwWord, int nBit, int* pnValue);
    int ReadWord(DWORD dwAddress, DWORD dwWord, WORD* pwValue);
    int ReadDWord(DWORD dwAddress, DWORD dwWord, DWORD* pdwValue);
    int WriteBit(DWORD dwAddress, DWORD dwWord, int nBit, int nValue);
    int WriteWord(DWORD dwAddress, DWORD dwWord, WORD wValue);
    int WriteDWord(DWORD dwAddress, DWORD dwWord, DWORD dwValue);

    WORD m_wShared[RAS_SHARED_WORDS]; // the "LS" area, zero at every server start

private:
    int ReadStatusBit(int nWord, int* pnValue);
    int ReadPacked(int nFirstStatus, WORD* pwValue);
    int ZrRead(DWORD dwWord, WORD* pwValue);

    CRasStatusWords* m_pWords;
};
