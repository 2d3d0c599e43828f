// CZR_Registry: the one access object of the settings store below HKEY_LOCAL_MACHINE "SOFTWARE\KX4810D\".
#pragma once

#include "hwctl.h"

#include <string>

// Size of the caller's "Item" buffer that the two-argument GetRegTurnoffEntry assumes: the
// settings program's turn-off list keeps 19 characters and the terminator.
#define CZR_TURNOFF_ITEM_SIZE 20

class HWCTL_API CZR_Registry {
public:
    // Section parameters take the caller's text (a CString converts implicitly); null is the empty text.
    explicit CZR_Registry(const char* section);
    CZR_Registry();
    CZR_Registry(const CZR_Registry&) = default;
    CZR_Registry& operator=(const CZR_Registry&) = default;
    virtual ~CZR_Registry();

    int Open();
    int Create();
    void Close();
    int Read();
    int Write();

    void SetRegAccessKey(const char* section, int index);
    void GetRegBuffChk(int* flag);
    void GetRegBuffChk(std::string* text);
    void SetRegBuffChk(int flag);

    int CreateDefaultReg();
    int CreateDefaultRegWdt();
    int CreateDefaultRegVolt();
    int CreateDefaultRegFan();
    int CreateDefaultRegTemp();
    int CreateDefaultRegMisc();
    int CreateDefaultRegNetRas();
    int CreateDefaultRegDIn0();
    int CreateDefaultRegDIn1();
    int CreateDefaultRegDIn2();
    int CreateDefaultRegDIn3();
    int CreateDefaultRegMirror();
    int CreateDefaultRegInvert();
    int CreateDefaultRegRetry();
    int CreateDefaultRegSmart();

    int GetRegFlag(const char* section);
    int GetRegEventFlag(const char* section);
    int GetRegLed(const char* section);
    int GetRegBuzzer(const char* section);
    int GetRegMessage(const char* section);
    int GetPopEdit(const char* section);
    int GetRegDout0(const char* section);
    int GetRegDout1(const char* section);
    int GetRegDout2(const char* section);
    int GetRegDout3(const char* section);
    int GetRegShutdown(const char* section);
    int GetRegTimeout(const char* section);
    int GetRegWdtReset(const char* section);
    int GetRegShutForce(const char* section);
    int GetRegTurnoff(const char* section);
    int GetRegPollingTime(const char* section);
    int GetRegLogFile(const char* section);

    int GetRegInvertParam(const char* section, int index, int* inverted);
    int GetRegRetryParam(const char* section, int index, int* value);
    // Copies at most itemSize - 1 characters of "Item" and a terminator; a longer text is cut.
    int GetRegTurnoffEntry(char* item, unsigned long* time, unsigned itemSize = CZR_TURNOFF_ITEM_SIZE);
    void GetRegHdPowerCfg(unsigned long* seconds);

    std::string m_strValueName;
    std::string m_strKeyPath;
    char m_szValue[256];
    HKEY m_hRootKey;
    HKEY m_hKey;

private:
    int ReadIndex(const char* section, int index);
    int QueryInto(HKEY key);

    // The key Read leaves open for the object's next reads of the same key (a section is read
    // value by value); never copied with the object, closed with it.
    class HWCTL_API KeptKey {
    public:
        KeptKey() = default;
        KeptKey(const KeptKey&) {}
        KeptKey& operator=(const KeptKey& other) {
            if (this != &other) Release();
            return *this;
        }
        ~KeptKey() { Release(); }
        void Release();
        HKEY key = nullptr;
        std::string path;
    };
    KeptKey m_Kept;
};

// Whether the settings store can be used at all: 0 when it can (also while it is still empty),
// else the registry's error: ERROR_REGISTRY_CORRUPT for a damaged file or one that is not a
// settings store, ERROR_ACCESS_DENIED for one that may not be read. A store that cannot be used
// reads as empty and takes no writes, so the programs say so before they rely on it.
HWCTL_API LONG CheckSettingsStore();

// "NETRAS" "PowerInterval": the seconds a station waits between power requests, "0" for no limit.
#define NETRAS_POWER_INTERVAL_DEFAULT 10
#define NETRAS_POWER_INTERVAL_MAX 86400
// The stored value, or the default when it is missing, not a decimal number or beyond the maximum.
HWCTL_API unsigned long ReadPowerInterval();

// "NETRAS" "PowerLimit": the most power requests carried out in any 60 seconds, all stations
// together, "0" for no limit. Read as "PowerInterval" is.
#define NETRAS_POWER_LIMIT_DEFAULT 5
#define NETRAS_POWER_LIMIT_MAX 1000
#define NETRAS_POWER_LIMIT_WINDOW 60 // seconds
HWCTL_API unsigned long ReadPowerLimit();
