#pragma once
// The window's layout: its title and size, and every control's container,
// place and size (in twips, 1/1440 inch; a control in a frame is placed from
// the frame's corner) and its initial caption or text, in the order the
// window makes them. The one home of these facts: the window builds itself
// from it (FrmMultiBuf.cpp), the layout test checks the window against it,
// and the real-window scripts read the rows below as text
// (tests/gui/controls.sh), so keep each row on one line.

#include <cstddef>
#include <string_view>

struct ControlLayout {
    const char* name;      ///< the control's name, also its objectName
    const char* container; ///< the window ("FrmMultiBuf") or a frame
    int left;
    int top;
    int width;
    int height;
    const char* caption; ///< UTF-8; empty for controls without one
};

// clang-format off
inline constexpr ControlLayout kWindowLayout = {"FrmMultiBuf", "", 0, 0, 12705, 8265, "Velmarq  综合数据采集例程"};

inline constexpr ControlLayout kControlLayout[] = {
    {"Frame4", "FrmMultiBuf", 45, 540, 2580, 6450, "全部通道采集数据"},
    {"OptADValue_1", "Frame4", 540, 5940, 1410, 285, "最新平均值"},
    {"OptADValue_0", "Frame4", 540, 5580, 1410, 285, "最新瞬时值"},
    {"TxtADResult", "Frame4", 180, 225, 2310, 5190, ""},
    {"Frame3", "FrmMultiBuf", 5985, 45, 2040, 1005, "画图"},
    {"txtXNum", "Frame3", 900, 630, 690, 270, "200"},
    {"txtPicChn", "Frame3", 1215, 225, 375, 285, "1"},
    {"UpDownChn", "Frame3", 1620, 135, 240, 420, ""},
    {"UpDownXNum", "Frame3", 1620, 540, 240, 420, ""},
    {"Label4_2", "Frame3", 135, 675, 720, 180, "X轴点数:"},
    {"Label4_1", "Frame3", 45, 270, 1170, 180, "图形显示通道:"},
    {"Frame2", "FrmMultiBuf", 3510, 135, 2265, 870, "采样参数"},
    {"txtSampFreq", "Frame2", 1125, 315, 780, 285, "20000"},
    {"Label1_1", "Frame2", 180, 360, 810, 180, "采样频率:"},
    {"Frame1", "FrmMultiBuf", 8280, 90, 2445, 960, "文件保存"},
    {"txtSaveNum", "Frame1", 90, 540, 870, 330, "10000"},
    {"CmdSave", "Frame1", 1125, 495, 1170, 330, "保存文件"},
    {"Label1_0", "Frame1", 135, 270, 810, 180, "数据点数:"},
    {"PicDraw", "FrmMultiBuf", 2955, 1725, 9615, 4695, ""},
    {"cmdStop", "FrmMultiBuf", 4545, 6570, 1170, 330, "停止采集"},
    {"cmdStart", "FrmMultiBuf", 2970, 6570, 1170, 330, "开始采集"},
    {"cmdExit", "FrmMultiBuf", 6165, 6570, 1170, 330, "退出"},
    {"lblHardInfo", "FrmMultiBuf", 1080, 135, 900, 180, "采集卡名称"},
    {"Label1_2", "FrmMultiBuf", 135, 135, 810, 180, "硬件名称:"},
    {"lblXnum", "FrmMultiBuf", 12105, 6525, 360, 180, "1000"},
    {"LabCurChnADVal", "FrmMultiBuf", 9945, 1395, 180, 180, "0V"},
    {"LabLowerLimit", "FrmMultiBuf", 2700, 6165, 180, 180, "-5"},
    {"LabUpperLimit", "FrmMultiBuf", 2700, 1725, 180, 180, "+5"},
    {"Label4_0", "FrmMultiBuf", 3555, 1350, 1170, 180, "接收数据块数:"},
    {"lblBlock", "FrmMultiBuf", 4875, 1365, 570, 180, "Label2"},
};
// clang-format on

/// The row of the control named `name`; a name the table lacks does not compile.
consteval const ControlLayout& controlLayout(std::string_view name) {
    for (const ControlLayout& control : kControlLayout) {
        if (name == control.name)
            return control;
    }
    throw "no such control in kControlLayout";
}
