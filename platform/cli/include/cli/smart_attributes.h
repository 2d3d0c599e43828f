// The names people know the ATA SMART attributes by, as smartmontools' drive database gives them for
// a drive it has no entry of its own for; one table for every tool that names an attribute.
#pragma once

#include <string_view>

namespace cli {

struct SmartAttribute {
    int id;
    std::string_view name;
};

inline constexpr SmartAttribute kSmartAttributes[] = {
    {1, "Raw_Read_Error_Rate"},
    {3, "Spin_Up_Time"},
    {4, "Start_Stop_Count"},
    {5, "Reallocated_Sector_Ct"},
    {7, "Seek_Error_Rate"},
    {8, "Seek_Time_Performance"},
    {9, "Power_On_Hours"},
    {10, "Spin_Retry_Count"},
    {12, "Power_Cycle_Count"},
    {187, "Reported_Uncorrect"},
    {188, "Command_Timeout"},
    {190, "Airflow_Temperature_Cel"},
    {192, "Power-Off_Retract_Count"},
    {193, "Load_Cycle_Count"},
    {194, "Temperature_Celsius"},
    {196, "Reallocated_Event_Count"},
    {197, "Current_Pending_Sector"},
    {198, "Offline_Uncorrectable"},
    {199, "UDMA_CRC_Error_Count"},
};

// The name of an attribute; "Unknown_Attribute" for one the table does not know.
constexpr std::string_view smartAttributeName(int id) {
    for (const auto& a : kSmartAttributes)
        if (a.id == id) return a.name;
    return "Unknown_Attribute";
}

} // namespace cli
