#pragma once
// A small management-level tree in the main database, in pre-order, under the shipped blank top level:
//
//   " "  全国 (1)
//     11  北京 (2)       1101 东城 (3)   110101 东华门 (4)   1102 西城 (5)
//     12  天津 (6)       1201 和平 (7)
//
// and its mirror rows in IN_INDICATOR, so that the levels count as initialised. The other levels the
// installation ships are removed first.

#include <gtest/gtest.h>

#include "env/SysEnv.h"

inline void AddSmallLevelTree() {
    CGSysEnv& env = GetSysEnv();
    ASSERT_EQ(env.deleteDB("delete from US_MGT_LEVEL where MGT_LEVEL_CODE <> ' '"), 0);
    ASSERT_EQ(
        env.insertDB("insert into US_MGT_LEVEL (MGT_LEVEL_CODE, MGT_LEVEL_NAME, SMGT_LEVEL_CODE, ORDER_NUM, "
                     "LAYER) values "
                     "('11','北京',' ',2,2),('1101','东城','11',3,3),('110101','东华门','1101',4,4),"
                     "('1102','西城','11',5,3),('12','天津',' ',6,2),('1201','和平','12',7,3)"),
        0);
    ASSERT_EQ(env.insertDB("insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, "
                           "INDICATOR_NAME) select 'MGT_LEVEL', ORDER_NUM, ORDER_NUM, MGT_LEVEL_CODE, LAYER, "
                           "MGT_LEVEL_NAME from US_MGT_LEVEL"),
              0);
}
