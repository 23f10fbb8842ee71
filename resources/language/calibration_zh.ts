<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CalChooseDia</name>
    <message>
        <location filename="../../src/gui/calibration/calchoosedia.ui" line="+14"/>
        <source>Touch Rotation</source>
        <translation>触摸旋转</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Manual
Calibration</source>
        <translation>手动
校准</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>Touch 
Rotation</source>
        <translation>触摸
旋转</translation>
    </message>
    <message>
        <location line="+18"/>
        <source>Clockwise Rotation</source>
        <translation>顺时针旋转</translation>
    </message>
    <message>
        <location line="+64"/>
        <source>Flip After Rotation</source>
        <translation>旋转后翻转</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>   No Filp   </source>
        <translation>   不翻转   </translation>
    </message>
    <message>
        <location line="+10"/>
        <source>  Flip Horizontal</source>
        <translation>  水平翻转</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>  Flip Vertical</source>
        <translation>  垂直翻转</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Width:</source>
        <translation>宽：</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Height:</source>
        <translation>高：</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>TP Size:</source>
        <translation>触摸屏尺寸：</translation>
    </message>
    <message>
        <location line="-46"/>
        <source>Screen Size:</source>
        <translation>屏幕尺寸：</translation>
    </message>
    <message>
        <location line="+53"/>
        <source>Defined Size:</source>
        <translation>预设尺寸：</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>inch</source>
        <translation>英寸</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>4:3</source>
        <translation>4:3</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>16:9</source>
        <translation>16:9</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>16:10</source>
        <translation>16:10</translation>
    </message>
    <message>
        <location line="+22"/>
        <source>Apply</source>
        <translation>应用</translation>
    </message>
    <message>
        <location filename="../../src/gui/calibration/calchoosedia.cpp" line="+46"/>
        <source>%1°</source>
        <translation>%1°</translation>
    </message>
    <message>
        <location line="+96"/>
        <location line="+10"/>
        <source>Size error</source>
        <translation>尺寸错误</translation>
    </message>
    <message>
        <location line="-6"/>
        <source>Board parameters Tx/Rx count error</source>
        <translation>板参数 Tx/Rx 数量错误</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>Connect to board failed</source>
        <translation>连接板卡失败</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Apply successfully</source>
        <translation>应用成功</translation>
    </message>
    <message>
        <source>0.1 mm</source>
        <translation>0.1 毫米</translation>
    </message>
    <message>
        <source>The sizes are in 0.1 mm: they give a screen of %1 inch and a touch panel of %2 inch. Write these calibration points anyway?</source>
        <translation>尺寸以 0.1 毫米为单位：由此得到 %1 英寸的屏幕和 %2 英寸的触摸屏。仍要写入这些校准点吗？</translation>
    </message>
    <message>
        <source>Not applied: check the sizes (0.1 mm)</source>
        <translation>未应用：请检查尺寸（0.1 毫米）</translation>
    </message>
</context>
<context>
    <name>CalWindow</name>
    <message>
        <location filename="../../src/gui/calibration/calwindow.cpp" line="+60"/>
        <location line="+47"/>
        <location line="+20"/>
        <location line="+101"/>
        <source>Calibration</source>
        <translation>校准</translation>
    </message>
    <message>
        <location line="-159"/>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Erea mode</source>
        <translation>区域模式</translation>
    </message>
    <message>
        <location line="+37"/>
        <source>The size of the screen cannot be read: the calibration cannot show its targets.</source>
        <translation>无法读取屏幕尺寸：校准无法显示目标点。</translation>
    </message>
    <message>
        <location line="+20"/>
        <source>The controller is busy with another operation; try again when it has finished.</source>
        <translation>控制器正忙于其他操作，请在其完成后重试。</translation>
    </message>
    <message>
        <location line="+25"/>
        <location line="+97"/>
        <source> use the mouse left
 button to draw
 touch area</source>
        <translation> 使用鼠标左键
 绘制
 触摸区域</translation>
    </message>
    <message>
        <location line="-21"/>
        <source>The calibration did not end as it should: %1</source>
        <translation>校准未正常结束：%1</translation>
    </message>
    <message>
        <location line="+106"/>
        <source>The controller does not answer.</source>
        <translation>控制器没有应答。</translation>
    </message>
    <message>
        <source>Touch output could not be switched off for the calibration (%1); touches reached the desktop meanwhile.</source>
        <translation>校准时未能关闭触摸输出（%1）；其间的触摸已传到桌面。</translation>
    </message>
    <message>
        <source>Touch the centre of each circle and hold until it is filled; Escape stops.</source>
        <translation>请触摸每个圆圈的中心并按住直到填满；按 Esc 停止。</translation>
    </message>
</context>
<context>
    <name>AccuracyWindow</name>
    <message>
        <source>%1 of %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>Accuracy check</source>
        <translation>精度检查</translation>
    </message>
    <message>
        <source>Accuracy check failed: calibrate again.</source>
        <translation>精度检查未通过：请重新校准。</translation>
    </message>
    <message>
        <source>Accuracy check passed.</source>
        <translation>精度检查通过。</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Largest error %1 mm, tolerance %2 mm: calibrate again</source>
        <translation>最大误差 %1 mm，容差 %2 mm：请重新校准</translation>
    </message>
    <message>
        <source>Largest error %1 mm, tolerance %2 mm: pass</source>
        <translation>最大误差 %1 mm，容差 %2 mm：通过</translation>
    </message>
    <message>
        <source>Target %1: %2 px, %3 mm</source>
        <translation>目标 %1：%2 像素，%3 mm</translation>
    </message>
    <message>
        <source>That touch was far from the circle: touch the circle again.</source>
        <translation>该触摸离圆圈太远：请再次触摸圆圈。</translation>
    </message>
    <message>
        <source>The check did not finish: %1</source>
        <translation>检查未完成：%1</translation>
    </message>
    <message>
        <source>The controller is busy with another operation; try again when it has finished.</source>
        <translation>控制器正在执行另一项操作；请在其完成后重试。</translation>
    </message>
    <message>
        <source>The size of the screen in pixels and millimetres cannot be read: the accuracy check cannot measure its errors.</source>
        <translation>无法读取屏幕的像素和毫米尺寸：精度检查无法测量误差。</translation>
    </message>
    <message>
        <source>Touch output could not be switched back on.</source>
        <translation>无法重新打开触摸输出。</translation>
    </message>
    <message>
        <source>Touch the centre of each circle as it appears; Escape stops.</source>
        <translation>请触摸每个出现的圆圈的中心；按 Esc 停止。</translation>
    </message>
</context>
<context>
    <name>CalibrationPage</name>
    <message>
        <source>Calibration</source>
        <translation>校准</translation>
    </message>
    <message>
        <source>Calibration done. Check its accuracy now (five targets to touch)?</source>
        <translation>校准完成。现在检查其精度吗（需触摸五个目标）？</translation>
    </message>
</context>
</TS>
