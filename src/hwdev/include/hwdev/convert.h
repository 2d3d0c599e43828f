// Converters from the driver's raw counts into millivolts, revolutions per minute and degrees Celsius.
// Included through hwdev.h.
#pragma once

class HWDEV_API CZR_Volt {
public:
    virtual ~CZR_Volt();
    // Raw count of voltage item 0 to 5 into millivolts; any other item gives 0.
    void Calc(int nItem, int nRaw, int* pnVolt);
};

class HWDEV_API CZR_Fan {
public:
    virtual ~CZR_Fan();
    // Raw fan count into revolutions per minute; 1000 rpm or less reads as 0 (a stopped fan).
    void Calc(int nCount, int* pnRpm);
};

class HWDEV_API CZR_Temp {
public:
    virtual ~CZR_Temp();
    // The driver's signed temperature byte into whole degrees Celsius.
    void Calc(unsigned char byRaw, int* pnTemp);
};
