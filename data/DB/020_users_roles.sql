-- Users, specialities, roles, rights and the login page's registries.

-- Management levels, a pre-order tree of codes. Users join it by MGT_LEVEL, so every user's level must
-- have a row.
CREATE TABLE US_MGT_LEVEL (
    MGT_LEVEL_CODE VARCHAR(30) PRIMARY KEY,
    MGT_LEVEL_NAME VARCHAR(30),
    SMGT_LEVEL_CODE VARCHAR(30),
    ORDER_NUM INTEGER,
    LAYER INTEGER
);
-- The levels ship as the installation's level file gives them (the file a reset of the levels loads),
-- read here so that both stay one list: order by line, layer and parent by the code's length under the
-- default widths 0,2,2,2,3,3 (km_system).
CREATE TEMP TABLE US_MGT_LEVEL_FILE (MGT_LEVEL_CODE VARCHAR(30), MGT_LEVEL_NAME VARCHAR(30));
.import --csv ../WEBAPP/initdata/mgt_level.txt US_MGT_LEVEL_FILE
INSERT INTO US_MGT_LEVEL (MGT_LEVEL_CODE, MGT_LEVEL_NAME, SMGT_LEVEL_CODE, ORDER_NUM, LAYER)
SELECT MGT_LEVEL_CODE, MGT_LEVEL_NAME,
       CASE length(trim(MGT_LEVEL_CODE)) WHEN 0 THEN '' WHEN 2 THEN ' '
            ELSE substr(MGT_LEVEL_CODE, 1, CASE length(MGT_LEVEL_CODE) WHEN 4 THEN 2 WHEN 6 THEN 4
                                                                    WHEN 9 THEN 6 ELSE 9 END) END,
       rowid,
       CASE length(trim(MGT_LEVEL_CODE)) WHEN 0 THEN 1 WHEN 2 THEN 2 WHEN 4 THEN 3 WHEN 6 THEN 4 WHEN 9 THEN 5
            ELSE 6 END
FROM US_MGT_LEVEL_FILE ORDER BY rowid;
DROP TABLE US_MGT_LEVEL_FILE;

-- Users. USR_CLS_CODE: 1 the system user, 2 and 3 ordinary users, 4 online-report users.
CREATE TABLE US_USER (
    USR_ID INTEGER PRIMARY KEY,
    USR_CLS_CODE INTEGER,
    LOGIN_NAME VARCHAR(20),
    LOGIN_PWD VARCHAR(128),
    USR_NAME VARCHAR(60),
    UNIT_CODE VARCHAR(12),
    UNIT_NAME VARCHAR(120),
    MGT_LEVEL VARCHAR(30),
    FIX_TEL VARCHAR(20),
    MOB_TEL VARCHAR(15),
    USR_EMAIL VARCHAR(50),
    POST_CODE VARCHAR(10)
);
-- The system user; the initial password is the login name (the digest of "system": MD5 of its
-- bytes and the terminating zero).
INSERT INTO US_USER (USR_ID, USR_CLS_CODE, LOGIN_NAME, LOGIN_PWD, USR_NAME, UNIT_CODE, UNIT_NAME, MGT_LEVEL,
                     FIX_TEL, MOB_TEL, USR_EMAIL, POST_CODE)
VALUES (0, 1, 'system', 'b1e4146d3b77cad81b5d78ab6e5432e0', '系统管理员', '', '', ' ', '', '', '', '');

-- Specialities; CREATE_TIME (ms since 1970) orders the list.
CREATE TABLE US_SPECIALITY (
    SPE_CODE VARCHAR(20),
    SPE_NAME VARCHAR(60),
    CREATE_TIME INTEGER
);

-- Roles of all specialities in one pre-order tree (ORDER_NUM over the whole table, LAYER 1 for the
-- first roles of a speciality). ROLE_TYPE: 1 speciality manager, 2 second-level manager, 3 general
-- users, 4 online-report users.
CREATE TABLE US_ROLE (
    ROLE_ID INTEGER PRIMARY KEY,
    ROLE_NAME VARCHAR(60),
    ROLE_INFO VARCHAR(200),
    SPE_CODE VARCHAR(20),
    ROLE_TYPE INTEGER,
    LAYER INTEGER,
    ORDER_NUM INTEGER,
    USR_ID INTEGER
);

-- The right classes and the role types (comma list) that may hold each.
CREATE TABLE US_RIGHT_CLS (
    RIGHT_CLS_ID INTEGER PRIMARY KEY,
    RIGHT_CLS_NAME VARCHAR(60),
    TYPE_APPLY_ROLE VARCHAR(40),
    RIGHT_CLS_DESC VARCHAR(200)
);
INSERT INTO US_RIGHT_CLS (RIGHT_CLS_ID, RIGHT_CLS_NAME, TYPE_APPLY_ROLE, RIGHT_CLS_DESC) VALUES
    (1, '菜单权限', '1,2,3,4', '角色可用的菜单'),
    (2, '报表权限', '1,2,3,4', '角色可用的报表及其操作权限'),
    (3, '指标权限', '1,2,3,4', '角色可用的指标体系和指标集'),
    (4, '报表制度权限', '1,2,3,4', '角色可设计的报表制度和报表'),
    (5, '其他权限', '1,2,3,4', '保留'),
    (6, '审核权限', '1,2,3,4', '角色可执行的审核'),
    (7, '汇总表权限', '1,2,3,4', '角色可用的汇总表'),
    (8, '计算公式权限', '1,2,3,4', '角色可用的计算公式'),
    (9, '角色权限', '1,2,3,4', '角色管理权限');

-- The rights of a role, at most one row per class; RIGHT_CONTENT is the class's JSON content.
CREATE TABLE RL_ROLE_RIGHT_CLS (
    ROLE_ID INTEGER,
    RIGHT_CLS_ID INTEGER,
    RIGHT_CONTENT TEXT,
    IF_DESIGNER INTEGER,
    LAST_MODIFY INTEGER
);
CREATE INDEX RL_ROLE_RIGHT_CLS_ROLE ON RL_ROLE_RIGHT_CLS (ROLE_ID);

-- Memberships of users in roles; repeated pairs are not prevented.
CREATE TABLE RL_USR_ROLE (
    ROLE_ID INTEGER,
    USR_ID INTEGER
);
CREATE INDEX RL_USR_ROLE_ROLE ON RL_USR_ROLE (ROLE_ID);

-- The servers and the local login records the login page offers.
CREATE TABLE CL_SERVER_LOGIN (
    SERVER_ADDRESS VARCHAR(100),
    SERVER_NAME VARCHAR(100)
);
CREATE TABLE CL_USERS_LOGIN (
    SERVER_ADDRESS VARCHAR(100),
    LOGIN_NAME VARCHAR(20),
    USER_NAME VARCHAR(60),
    USER_TYPE VARCHAR(20),
    USER_DESC VARCHAR(200),
    USER_PWD VARCHAR(128),
    IF_INITIALIZE INTEGER
);

-- The first speciality with its three first roles and their default menus, as creating a speciality
-- leaves them (created by the system user).
INSERT INTO US_SPECIALITY (SPE_CODE, SPE_NAME, CREATE_TIME) VALUES ('TJ', '综合统计', 1230768000000);
INSERT INTO US_ROLE (ROLE_ID, ROLE_NAME, ROLE_INFO, SPE_CODE, ROLE_TYPE, LAYER, ORDER_NUM, USR_ID) VALUES
    (1, '专业管理员', NULL, 'TJ', 1, 1, 1, 0),
    (2, '二级专业管理员', NULL, 'TJ', 2, 1, 2, 0),
    (3, '综合用户', NULL, 'TJ', 3, 1, 3, 0);
INSERT INTO RL_ROLE_RIGHT_CLS (ROLE_ID, RIGHT_CLS_ID, RIGHT_CONTENT, IF_DESIGNER, LAST_MODIFY) VALUES
    (1, 1, '[{ "text" : "系统维护", "id": "sys","submenu":{ "id" : "sys1", "itemdata": [{"text":"制度导出","id":"sys19"},{"text":"制度导入","id":"sys20"},{ "text" : "重新登录", "id" : "sys17"},{"text" : "退出", "id" : "sys18"}]}},{ "text":"制度设计", "id": "bbzd","submenu":{  "id":"bbzd1", "itemdata":[{"text":"指标词典", "id" : "bbzd12"},{ "text":"报表制度", "id" : "bbzd14"},{ "text":"审核关系", "id" : "bbzd15"}] }},{ "text":"业务管理", "id": "ywgl","submenu":{ "id": "ywgl1", "itemdata":[{ "text":"当前报告期", "id":"ywgl15"},{"text":"修改个人资料", "id":"ywgl99"}]}},{ "text": "采集处理", "id": "cjcl","submenu": {"id":"cjcl1", "itemdata":[{ "text": "数据编辑", "id": "cjcl11"},{ "text":"报表统计", "id": "cjcl116"}]}},{ "text": "数据审核", "id":"sjsh","submenu": { "id":"sjsh1", "itemdata":[{ "text": "批量审核", "id":"sjsh11"},{ "text": "重码审核", "id":"sjsh12"},{ "text": "主附表审核", "id":"sjsh13"},{ "text": "报送情况审核", "id":"sjsh14"}]}},{"text": "汇总计算", "id":"hzjs","submenu": { "id":"hzjs1", "itemdata":[{"text":"数据计算", "id":"hzjs11"},{ "text":"数据汇总", "id":"hzjs12"}]}},{"text": "查询分析", "id":"dxfx","submenu": { "id":"dxfx1", "itemdata":[{"text":"数据查询", "id":"dxfx11"},{ "text":"SQL查询", "id":"dxfx12"},{ "text":"多表查询", "id":"dxfx13"},{"text":"查询表目录", "id":"dxfx14"}]}},{"text": "数据管理", "id":"sjgl","submenu": { "id":"sjgl1", "itemdata":[{"text":"基层数据管理", "id":"sjgl12"},{"text":"汇总数据管理", "id":"sjgl15"}]}},{ "text": "数据交换", "id":"sjjh","submenu": { "id":"sjjh1", "itemdata": [{ "text":"数据导入", "id":"sjjh11"},{ "text":"数据导出", "id":"sjjh12"},{ "text":"数据上报", "id":"sjjh13"},{ "text":"版本转换", "id":"sjjh14"}]}},{ "text": "帮助", "id":"help","submenu": { "id":"help1", "itemdata": [{ "text":"操作指南", "id":"help111"},{ "text":"填报说明", "id":"help112"},{ "text":"关于", "id":"help113"}]}}]', 1, 1230768000000),
    (2, 1, '[{ "text" : "系统维护", "id": "sys","submenu":{ "id" : "sys1", "itemdata": [{"text":"制度导出","id":"sys19"},{"text":"制度导入","id":"sys20"},{ "text" : "重新登录", "id" : "sys17"},{"text" : "退出", "id" : "sys18"}]}},{ "text":"制度设计", "id": "bbzd","submenu":{  "id":"bbzd1", "itemdata":[{"text":"指标词典", "id" : "bbzd12"},{ "text":"报表制度", "id" : "bbzd14"},{ "text":"审核关系", "id" : "bbzd15"}] }},{ "text": "采集处理", "id": "cjcl","submenu": {"id":"cjcl1", "itemdata":[{ "text": "数据编辑", "id": "cjcl11"},{ "text":"报表统计", "id": "cjcl116"}]}},{ "text": "数据审核", "id":"sjsh","submenu": { "id":"sjsh1", "itemdata":[{ "text": "批量审核", "id":"sjsh11"},{ "text": "重码审核", "id":"sjsh12"},{ "text": "主附表审核", "id":"sjsh13"},{ "text": "报送情况审核", "id":"sjsh14"}]}},{"text": "汇总计算", "id":"hzjs","submenu": { "id":"hzjs1", "itemdata":[{"text":"数据计算", "id":"hzjs11"},{ "text":"数据汇总", "id":"hzjs12"}]}},{"text": "查询分析", "id":"dxfx","submenu": { "id":"dxfx1", "itemdata":[{"text":"数据查询", "id":"dxfx11"},{ "text":"SQL查询", "id":"dxfx12"},{"text":"查询表目录", "id":"dxfx14"}]}},{"text": "数据管理", "id":"sjgl","submenu": { "id":"sjgl1", "itemdata":[{"text":"基层数据管理", "id":"sjgl12"},{"text":"汇总数据管理", "id":"sjgl15"}]}},{ "text": "数据交换", "id":"sjjh","submenu": { "id":"sjjh1", "itemdata": [{ "text":"数据导入", "id":"sjjh11"},{ "text":"数据导出", "id":"sjjh12"},{ "text":"版本转换", "id":"sjjh14"}]}},{ "text": "帮助", "id":"help","submenu": { "id":"help1", "itemdata": [{ "text":"操作指南", "id":"help111"},{ "text":"填报说明", "id":"help112"},{ "text":"关于", "id":"help113"}]}}]', 1, 1230768000000),
    (3, 1, '[{ "text" : "系统维护", "id": "sys","submenu":{ "id" : "sys1", "itemdata": [{"text":"制度导出","id":"sys19"},{"text":"制度导入","id":"sys20"},{ "text" : "重新登录", "id" : "sys17"},{"text" : "退出", "id" : "sys18"}]}},{ "text":"制度设计", "id": "bbzd","submenu":{  "id":"bbzd1", "itemdata":[{"text":"指标词典", "id" : "bbzd12"},{ "text":"报表制度", "id" : "bbzd14"},{ "text":"审核关系", "id" : "bbzd15"}] }},{ "text": "采集处理", "id": "cjcl","submenu": {"id":"cjcl1", "itemdata":[{ "text": "数据编辑", "id": "cjcl11"},{ "text":"报表统计", "id": "cjcl116"}]}},{ "text": "数据审核", "id":"sjsh","submenu": { "id":"sjsh1", "itemdata":[{ "text": "批量审核", "id":"sjsh11"},{ "text": "重码审核", "id":"sjsh12"},{ "text": "主附表审核", "id":"sjsh13"},{ "text": "报送情况审核", "id":"sjsh14"}]}},{"text": "汇总计算", "id":"hzjs","submenu": { "id":"hzjs1", "itemdata":[{"text":"数据计算", "id":"hzjs11"},{ "text":"数据汇总", "id":"hzjs12"}]}},{"text": "查询分析", "id":"dxfx","submenu": { "id":"dxfx1", "itemdata":[{"text":"数据查询", "id":"dxfx11"},{ "text":"SQL查询", "id":"dxfx12"},{"text":"查询表目录", "id":"dxfx14"}]}},{"text": "数据管理", "id":"sjgl","submenu": { "id":"sjgl1", "itemdata":[{"text":"基层数据管理", "id":"sjgl12"},{"text":"汇总数据管理", "id":"sjgl15"}]}},{ "text": "数据交换", "id":"sjjh","submenu": { "id":"sjjh1", "itemdata": [{ "text":"数据导入", "id":"sjjh11"},{ "text":"数据导出", "id":"sjjh12"},{ "text":"版本转换", "id":"sjjh14"}]}},{ "text": "帮助", "id":"help","submenu": { "id":"help1", "itemdata": [{ "text":"操作指南", "id":"help111"},{ "text":"填报说明", "id":"help112"},{ "text":"关于", "id":"help113"}]}}]', 1, 1230768000000);
