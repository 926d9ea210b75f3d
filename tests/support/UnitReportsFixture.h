#pragma once
// What the rights tests of a unit's reports lay out alike: the street 110101 under 11 with its units
// 110101001 and 110101002, and the monthly table types T (1) and U (2).

inline constexpr const char* kStreetWithTwoUnitsSql =
    "insert or ignore into US_MGT_LEVEL (MGT_LEVEL_CODE, MGT_LEVEL_NAME, SMGT_LEVEL_CODE, ORDER_NUM, LAYER) values "
    "('11','北京',' ',2,2), ('110101','东华门','11',3,3), ('110101001','多福巷','110101',4,4), "
    "('110101002','银闸','110101',5,4)";

inline constexpr const char* kTableTypesTAndUSql =
    "insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, TAB_TYPE_NAME, RPT_PERIOD, CUR_PERIOD, "
    "TAB_TYPE_PROPERTY) values (1, 'T', '甲类', 'YB', '202611', '{\"field_type\":[\"CCHAR\",\"NINT\"]}'), "
    "(2, 'U', '乙类', 'YB', '202611', '{\"field_type\":[\"CCHAR\",\"NINT\"]}')";
