#pragma once
// Small rule packages and data packages as the package writers lay them out (flat zips, texts in the
// system code page), for the conversion tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "util/Files.h"
#include "util/InfoZip.h"

struct PackageFile {
    std::string name;
    std::string text;  // UTF-8; written in the system code page
};

// Writes the files into a scratch folder beside the zip and zips them flat.
inline void WritePackage(const std::string& zipPath, const std::vector<PackageFile>& files) {
    const std::string folder = zipPath + ".files";
    std::filesystem::create_directories(folder);
    StringList paths;
    for (const auto& file : files) {
        ASSERT_EQ(WriteNarrowTextFile(folder + "/" + file.name, file.text), 1);
        paths.push_back(folder + "/" + file.name);
    }
    std::filesystem::remove(zipPath);
    ASSERT_EQ(ZipFiles(zipPath, paths), 1);
    std::filesystem::remove_all(folder);
}

// One form of a rule package: code, id, table type, name, structure description, look.
struct PackageForm {
    std::string code, id, tabType, name, structure, look;
};

// A rule package holding the forms and one indicator set "S1" with the given data lines.
inline std::vector<PackageFile> RulePackageFiles(const std::vector<PackageForm>& forms,
                                                 const std::string& indicatorLines = "") {
    std::vector<PackageFile> files;
    std::string data, clobs, reForms;
    for (const auto& form : forms) {
        data += form.id + "\t" + form.tabType + "\t1\t" + form.code + "\t" + form.name +
                "\t1\t201001\t209912\t\t\t\n";
        clobs += std::string(clobs.empty() ? "" : ",") + "[\"" + form.code + "\",\"Clob_form_" + form.code +
                 "_formlook.txt\",\"Clob_form_" + form.code + "_strudesc.txt\",\"Clob_form_" + form.code +
                 "_scriptchk.txt\"]";
        files.push_back({"Clob_form_" + form.code + "_formlook.txt", form.look});
        files.push_back({"Clob_form_" + form.code + "_strudesc.txt", form.structure});
        files.push_back({"Clob_form_" + form.code + "_scriptchk.txt", ""});
        reForms += std::string(reForms.empty() ? "" : ",") + "[\"" + form.id + "\",\"" + form.code + "\",\"" +
                   form.name + "\"]";
    }
    files.push_back({"Data_RuleForm.txt", data});
    files.push_back({"Index_Rule.txt",
                     R"({"inx_pri_uni":"","dataFile_pri_uni":"","inx":"form_id,tab_type_code,rpt_period,form_code,form_name,form_num,BEGIN_DATE,END_DATE,organ_info,file_info,stru_desc_basic","dataFile":"Data_RuleForm.txt","clobFile":[)" +
                         clobs + "]}"});
    files.push_back({"Data_Indicator.txt", indicatorLines});
    files.push_back({"Clob_ind_S1_strudesc.txt", R"([{"fields":"code","name":"编码"}])"});
    files.push_back({"Index_Indicator.txt",
                     R"({"inx":"iset_code,indicator_id,seq_num,code,layer,indicator_name,indicator_guid,logic_type,others","dataFile":"Data_Indicator.txt","clobFile":[["S1","Clob_ind_S1_strudesc.txt"]]})"});
    files.push_back({"zipVerDesc.txt", R"({"verId":"1","zipDate":"2024-01-01 00:00:00","zipDataType":"4","verNs":"x"})"});
    files.push_back({"reportruleExp_index.txt",
                     R"({"readme":"","cur_spec":"SP1","indicator":{"isys":{"field":[],"value":[]},"iset_codes":{"field":["iset_code","iset_name","iset_cls_code","iset_vsn","Begin_date","end_date","iset_type","levels"],"value":[["S1","主要指标","C","2024版","","","1","1"]]},"indexFile":"Index_Indicator.txt"},"rule":{"rule":{"field":[],"value":[]},"re_forms":{"field":["form_id","form_code","form_name"],"value":[)" +
                         reForms + R"(]},"indexFile":"Index_Rule.txt","option":""},"summary":{},"check":{},"calc":{},"model":{},"query":{}})"});
    return files;
}

// A zip whose one member climbs out of any folder it is unzipped into (python3's zipfile writes it).
inline void WriteClimbingZip(const std::string& zipPath) {
    const std::string command = "python3 -c \"import zipfile; z=zipfile.ZipFile('" + zipPath +
                                "','w'); z.writestr('../escaped.txt','x'); "
                                "z.writestr('reportruleExp_index.txt','{}'); z.close()\"";
    ASSERT_EQ(std::system(command.c_str()), 0);
}
