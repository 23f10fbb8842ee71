<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>UserInterface</name>
    <message>
        <location filename="../../src/gui/keyregions/userinterface.ui" line="+14"/>
        <source>User</source>
        <translation>用户</translation>
    </message>
    <message>
        <location line="+29"/>
        <source>LC</source>
        <translation>LC</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Import</source>
        <translation>导入</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Apply</source>
        <translation>应用</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Back</source>
        <translation>返回</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Plate number:</source>
        <translation>板号：</translation>
    </message>
    <message>
        <location filename="../../src/gui/keyregions/userinterface.cpp" line="+26"/>
        <source>only A,L,R,1-60</source>
        <translation>只能是 A、L、R 或 1-60</translation>
    </message>
    <message>
        <location line="+115"/>
        <location line="+2"/>
        <location line="+6"/>
        <location line="+64"/>
        <location line="+32"/>
        <location line="+32"/>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <location line="-136"/>
        <source>  Empty Input</source>
        <translation>  输入为空</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>  error format</source>
        <translation>  格式错误</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Palte num input error</source>
        <translation>板号输入错误</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>The controller is busy; try again in a moment.</source>
        <translation>控制器正忙，请稍后再试。</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Writing the key table…</source>
        <translation>正在写入按键表…</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Reading the key table…</source>
        <translation>正在读取按键表…</translation>
    </message>
    <message>
        <location line="+47"/>
        <location line="+38"/>
        <source>OK</source>
        <translation>成功</translation>
    </message>
    <message>
        <location line="-38"/>
        <source>Success</source>
        <translation>成功</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Disconnect</source>
        <translation>连接断开</translation>
    </message>
    <message numerus="yes">
        <location line="+11"/>
        <source>%n region(s) read</source>
        <translation><numerusform>已读取 %n 个区域</numerusform></translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Save Button csv.</source>
        <translation>保存按键 csv。</translation>
    </message>
    <message>
        <location line="+3"/>
        <location line="+17"/>
        <location line="+10"/>
        <source>Path</source>
        <translation>路径</translation>
    </message>
    <message>
        <location line="-26"/>
        <location line="+17"/>
        <source>You didn&apos;t select any csv File.</source>
        <translation>您没有选择任何 csv 文件。</translation>
    </message>
    <message>
        <location line="-11"/>
        <source>Cannot save %1: %2</source>
        <translation>无法保存 %1：%2</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Save csv Success</source>
        <translation>保存 csv 成功</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>read Button csv.</source>
        <translation>读取按键 csv。</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>No LCButton.csv.</source>
        <translation>没有 LCButton.csv。</translation>
    </message>
    <message>
        <source>X1 (hex)</source>
        <translation>X1（十六进制）</translation>
    </message>
    <message>
        <source>X2 (hex)</source>
        <translation>X2（十六进制）</translation>
    </message>
    <message>
        <source>Y1 (hex)</source>
        <translation>Y1（十六进制）</translation>
    </message>
    <message>
        <source>Y2 (hex)</source>
        <translation>Y2（十六进制）</translation>
    </message>
    <message>
        <source>K1</source>
        <translation>K1</translation>
    </message>
    <message>
        <source>K2</source>
        <translation>K2</translation>
    </message>
    <message>
        <source>K3</source>
        <translation>K3</translation>
    </message>
    <message>
        <source>K4</source>
        <translation>K4</translation>
    </message>
    <message>
        <source>Cannot read %1: %2.</source>
        <translation>无法读取 %1：%2。</translation>
    </message>
    <message>
        <source>%1, %2; nothing sent.</source>
        <translation>%1，%2；未发送任何内容。</translation>
    </message>
    <message>
        <source>%1 holds no region: loading it would erase the controller&apos;s table (to erase it, empty the table and press Apply); nothing sent.</source>
        <translation>%1 中没有按键区域：载入它会清空控制器中的表（如需清空，请先清空表格再按 Apply）；未发送任何内容。</translation>
    </message>
</context>
</TS>
