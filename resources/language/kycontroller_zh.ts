<?xml version='1.0' encoding='utf-8'?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CheckOutEdit</name>
    <message>
        <location filename="../../src/gui/app/checkoutedit.cpp" line="14" />
        <source>Illegal!</source>
        <translation>输入不合法！</translation>
    </message>
</context>
<context>
    <name>KYControllerClass</name>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="20" />
        <source>KYController</source>
        <translation>KYController</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="94" />
        <source>Basic       </source>
        <translation>基本       </translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="112" />
        <source>View</source>
        <translation>视图</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="118" />
        <source>2D</source>
        <translation>2D</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="121" />
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Graph:Black-and-white Semaphore Display&lt;/p&gt;&lt;p&gt;RX*TX(Row*Col)&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;图形：黑白信号量显示&lt;/p&gt;&lt;p&gt;RX*TX（行*列）&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="128" />
        <source>3D</source>
        <translation>3D</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="131" />
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Wait for Build&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;待开发&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="138" />
        <source>CDC</source>
        <translation>CDC</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="141" />
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;1D:Color Semaphore Display(Click to Amplify)&lt;/p&gt;&lt;p&gt;TX*RX(Row*Col)&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;1D：彩色信号量显示（点击放大）&lt;/p&gt;&lt;p&gt;TX*RX（行*列）&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="148" />
        <source>DAC</source>
        <translation>DAC</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="151" />
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;DAC：Show DAC Pic&lt;/p&gt;&lt;p&gt;RX*TX(Row*Col)&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;DAC：显示DAC图&lt;/p&gt;&lt;p&gt;RX*TX（行*列）&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="161" />
        <source>Panel Information</source>
        <translation>面板信息</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="264" />
        <source>FPS</source>
        <translation>帧率</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="267" />
        <source>Frames Per Second</source>
        <translation>每秒帧数</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="275" />
        <location filename="../../src/gui/app/kycontroller.ui" line="324" />
        <location filename="../../src/gui/app/kycontroller.ui" line="383" />
        <location filename="../../src/gui/app/kycontroller.ui" line="402" />
        <location filename="../../src/gui/app/kycontroller.ui" line="440" />
        <location filename="../../src/gui/app/kycontroller.ui" line="478" />
        <location filename="../../src/gui/app/kycontroller.ui" line="516" />
        <location filename="../../src/gui/app/kycontroller.ui" line="554" />
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="283" />
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="286" />
        <source>Connect Status</source>
        <translation>连接状态</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="294" />
        <location filename="../../src/gui/app/kycontroller.ui" line="364" />
        <location filename="../../src/gui/app/kycontroller.ui" line="421" />
        <location filename="../../src/gui/app/kycontroller.ui" line="459" />
        <location filename="../../src/gui/app/kycontroller.ui" line="497" />
        <location filename="../../src/gui/app/kycontroller.ui" line="535" />
        <source>N/A</source>
        <translation>N/A</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="302" />
        <source>Enable</source>
        <translation>使能</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="305" />
        <source>Touch Enable</source>
        <translation>触摸使能</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="313" />
        <source>Thresh</source>
        <translation>阈值</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="316" />
        <source>Point Reporting Threshold</source>
        <translation>报点阈值</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="327" />
        <source>changeable</source>
        <translation>可修改</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="353" />
        <source>HW</source>
        <translation>硬件</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="356" />
        <source>Hardware</source>
        <translation>硬件版本</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="372" />
        <source>Points</source>
        <translation>点数</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="375" />
        <source>TouchPoints Max Num</source>
        <translation>最大触摸点数</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="391" />
        <location filename="../../src/gui/app/kycontroller.ui" line="1039" />
        <source>RX</source>
        <translation>RX</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="394" />
        <source>RX Channel Num</source>
        <translation>RX通道数</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="410" />
        <source>UserFW</source>
        <translation>用户固件</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="413" />
        <source>User Ver</source>
        <translation>用户固件版本</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="429" />
        <location filename="../../src/gui/app/kycontroller.ui" line="1034" />
        <source>TX</source>
        <translation>TX</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="432" />
        <source>TX Channel Num</source>
        <translation>TX通道数</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="448" />
        <source>CoreFW</source>
        <translation>内核固件</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="451" />
        <source>Core Ver</source>
        <translation>内核固件版本</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="467" />
        <source>PID</source>
        <translation>PID</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="470" />
        <source>USB PID</source>
        <translation>USB PID</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="486" />
        <source>SlaveFW</source>
        <translation>从机固件</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="489" />
        <location filename="../../src/gui/app/kycontroller.ui" line="508" />
        <source>USB VID</source>
        <translation>USB VID</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="505" />
        <source>VID</source>
        <translation>VID</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="524" />
        <source>Timer</source>
        <translation>计时</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="527" />
        <source>Power-on timer</source>
        <translation>上电计时</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="543" />
        <source>ID</source>
        <translation>卡号</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="546" />
        <source>Card ID</source>
        <translation>板卡编号</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="568" />
        <source>Operation</source>
        <translation>操作</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="574" />
        <source>User</source>
        <translation>用户</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="581" />
        <location filename="../../src/gui/app/kycontroller.ui" line="1076" />
        <source>Max</source>
        <translation>最大值</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="584" />
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Lock Max In CDC&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;CDC中锁定最大值&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="594" />
        <source>Set</source>
        <translation>设置</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="597" />
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Touch Film Detection Settings&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;触摸膜检测设置&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="604" />
        <location filename="../../src/gui/app/kycontroller.ui" line="1102" />
        <source>Min</source>
        <translation>最小值</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="607" />
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Lock Min In CDC&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;CDC中锁定最小值&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="617" />
        <source>Uart</source>
        <translation>串口</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="620" />
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Create Serial Port Data Log In the Folder Where the Software is Located&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;在软件所在文件夹中生成串口数据日志&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="627" />
        <source>Rotate</source>
        <translation>旋转</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="630" />
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Touch Rotate(Valid for KYM only)&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;触摸旋转（仅对KYM有效）&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="637" />
        <source>Paint</source>
        <translation>绘图</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="644" />
        <source>Calib</source>
        <translation>校准</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="647" />
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Calibrate&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;校准&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="657" />
        <location filename="../../src/gui/app/kycontroller.ui" line="690" />
        <source>Test</source>
        <translation>测试</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="693" />
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Membrane Detection&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;薄膜检测&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="700" />
        <source>Upload</source>
        <translation>上传</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="718" />
        <source>Please scan or enter barcode</source>
        <translation>请扫描或输入条码</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="725" />
        <source>Len</source>
        <translation>长度</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="751" />
        <source>Advanced      </source>
        <translation>高级      </translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="769" />
        <source>Upgrade</source>
        <translation>升级</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="775" />
        <source>Online</source>
        <translation>在线</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="778" />
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Online Upgrade:Upgrade the Corresponding Version in the file named &amp;quot;kyctrl.conf&amp;quot; under the Software Path.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;在线升级：升级到软件目录下&amp;quot;kyctrl.conf&amp;quot;文件中对应的版本。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="785" />
        <source>Offline</source>
        <translation>离线</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="788" />
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Offline Upgrade&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;离线升级&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="811" />
        <source>Param</source>
        <translation>参数</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="831" />
        <source>Import</source>
        <translation>导入</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="834" />
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Import Parameters&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;导入参数&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="841" />
        <source>Reload</source>
        <translation>重新读取</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="844" />
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Refresh Parameters&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;刷新参数&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="851" />
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="854" />
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Export Parameters&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;导出参数&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="886" />
        <source>Parameters</source>
        <translation>参数</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="891" />
        <source>Value</source>
        <translation>值</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="1020" />
        <source>Direction:</source>
        <translation>方向：</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="1053" />
        <source>Index:</source>
        <translation>序号：</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="1127" />
        <source>Film</source>
        <translation>薄膜</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="1134" />
        <source>show</source>
        <translation>显示</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="1141" />
        <source>EN</source>
        <translation>EN</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="1167" />
        <source>barcodeInput related </source>
        <translation>条码输入相关 </translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="1180" />
        <source>Min Len:</source>
        <translation>最小长度：</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="1194" />
        <source>Enable:</source>
        <translation>启用：</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="1205" />
        <source>Max Len:</source>
        <translation>最大长度：</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/kycontroller.ui" line="1343" />
        <source>Please cut off the power supply before connecting and disconnecting the FPC.

Please ensure the FPC is well connected with connector before powered.</source>
        <translation>插拔FPC前请先切断电源。

上电前请确保FPC与连接器连接良好。</translation>
    </message>
    <message>
        <source>Accuracy check</source>
        <translation>精度检查</translation>
    </message>
    <message>
        <source>Check the calibration's accuracy at five targets</source>
        <translation>在五个目标处检查校准精度</translation>
    </message>
    <message>
        <source>Noise</source>
        <translation>噪声</translation>
    </message>
    <message>
        <source>Noise per node over many frames</source>
        <translation>多帧统计的每个节点噪声</translation>
    </message>
</context>
<context>
    <name>InfoPage</name>
    <message>
        <source>Port</source>
        <translation>端口</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/info_page.cpp" />
        <source>No controller connected — plug one in or check the cable</source>
        <translation>未连接控制器——请插入控制器或检查线缆</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/info_page.cpp" />
        <source>Controller in its loader — update its firmware</source>
        <translation>控制器处于 Loader 模式——请升级其固件</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/info_page.cpp" />
        <source>The controller is in its loader. Test, Calib, Rotate, the signal views and the parameter and key-region writes need its firmware; they come back once it runs again.</source>
        <translation>控制器处于 Loader 模式。测试、校准、旋转、信号显示以及参数和按键区域的写入都需要其固件；固件重新运行后即可恢复。</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/info_page.cpp" />
        <source>A controller was found, but access to it was refused (error %1): install the package&apos;s udev rule, then unplug the controller and plug it in again.</source>
        <translation>已找到控制器，但无权访问（错误 %1）：请安装软件包中的 udev 规则，然后拔下控制器并重新插入。</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/info_page.cpp" />
        <source>The controller is not opened: %1</source>
        <translation>未打开控制器：%1</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/info_page.cpp" />
        <source>The controller this window uses</source>
        <translation>此窗口使用的控制器</translation>
    </message>
    <message>
        <source>Set-up failed</source>
        <translation>初始化失败</translation>
    </message>
    <message>
        <source>The touch output could not be switched:
%1</source>
        <translation>无法切换触摸输出：
%1</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
</context>
<context>
    <name>ParamsPage</name>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>%1 was not changed, the controller did not take it:
%2</source>
        <translation>%1 未修改，控制器未接受：
%2</translation>
    </message>
    <message>
        <source>%1 was written, but the controller did not answer afterwards; the values shown may be old:
%2</source>
        <translation>%1 已写入，但控制器随后未应答；显示的数值可能是旧的：
%2</translation>
    </message>
    <message>
        <source>The Configuration File was not written to the controller:
%1</source>
        <translation>配置文件未写入控制器：
%1</translation>
    </message>
    <message>
        <source>The Configuration File was saved, but the firmware information in %1 is incomplete:
%2</source>
        <translation>配置文件已保存，但 %1 中的固件信息不完整：
%2</translation>
    </message>
    <message>
        <source>The Configuration File was written, but the controller did not answer afterwards; the values shown may be old:
%1</source>
        <translation>配置文件已写入，但控制器随后未应答；显示的数值可能是旧的：
%1</translation>
    </message>
    <message>
        <source>The board type was not changed, the controller did not take it:
%1</source>
        <translation>板类型未修改，控制器未接受：
%1</translation>
    </message>
    <message>
        <source>Configuration Files(*.ini)</source>
        <translation>配置文件(*.ini)</translation>
    </message>
    <message>
        <source>Save Configuration File.</source>
        <translation>保存配置文件。</translation>
    </message>
    <message>
        <source>read Configuration File.</source>
        <translation>读取配置文件。</translation>
    </message>
    <message>
        <source>Critical</source>
        <translation>错误</translation>
    </message>
    <message>
        <source> should be </source>
        <translation> 应为 </translation>
    </message>
    <message>
        <source> to </source>
        <translation> 到 </translation>
    </message>
    <message>
        <source>Message</source>
        <translation>消息</translation>
    </message>
    <message>
        <source>Successfully changed </source>
        <translation>成功修改 </translation>
    </message>
    <message>
        <source> from </source>
        <translation> 从 </translation>
    </message>
    <message>
        <source>Path</source>
        <translation>路径</translation>
    </message>
    <message>
        <source>You didn't select any Configuration File.</source>
        <translation>您没有选择任何配置文件。</translation>
    </message>
    <message>
        <source>The membrane detection configuration file TestParam.ini does not exist, please find the configuration file and add it to the folder where the program is located.</source>
        <translation>膜检测配置文件 TestParam.ini 不存在，请找到该配置文件并将其放到程序所在的文件夹中。</translation>
    </message>
    <message>
        <source>NO </source>
        <translation>没有 </translation>
    </message>
    <message>
        <source>The Configuration File %1 cannot be read.</source>
        <translation>无法读取配置文件 %1。</translation>
    </message>
    <message>
        <source>The Configuration File was not imported, nothing was written:
%1</source>
        <translation>配置文件未导入，未写入任何内容：
%1</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>成功</translation>
    </message>
    <message>
        <source>Read Configuration File Success</source>
        <translation>读取配置文件成功</translation>
    </message>
    <message>
        <source>Emebrane Test</source>
        <translation>膜检测</translation>
    </message>
    <message>
        <source>Enter membrane detection mode.</source>
        <translation>进入膜检测模式。</translation>
    </message>
    <message>
        <source>The Configuration File cannot be saved:
%1</source>
        <translation>无法保存配置文件：
%1</translation>
    </message>
    <message>
        <source>The Configuration File was saved, but the firmware information could not be written:
%1</source>
        <translation>配置文件已保存，但无法写入固件信息：
%1</translation>
    </message>
    <message>
        <source>Save Configuration File Success</source>
        <translation>保存配置文件成功</translation>
    </message>
</context>
<context>
    <name>SignalPage</name>
    <message>
        <source>Critical</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>This number should be in the range of 1 to</source>
        <translation>该数值的范围应为1到</translation>
    </message>
</context>
<context>
    <name>titleBar</name>
    <message>
        <source>Engineer mode. Click to return to operator mode.</source>
        <translation>工程师模式。点击返回操作员模式。</translation>
    </message>
    <message>
        <source>Engineer: Lock</source>
        <translation>工程师：锁定</translation>
    </message>
    <message>
        <source>Operator mode: Set, parameter writes and import, board type, firmware update, key regions, calibration and rotation need the engineer password. Click to enter it.</source>
        <translation>操作员模式：设置、参数写入与导入、板型、固件更新、按键区域、校准和旋转需要工程师密码。点击输入密码。</translation>
    </message>
    <message>
        <source>Operator: Unlock</source>
        <translation>操作员：解锁</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/titlebar.ui" line="26" />
        <source>titleBar</source>
        <translation>标题栏</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/titlebar.ui" line="70" />
        <source>KYController 2.3.3</source>
        <translation>KYController 2.3.3</translation>
    </message>
    <message>
        <location filename="../../src/gui/app/titlebar.ui" line="90" />
        <source>EN</source>
        <translation>EN</translation>
    </message>
    <message>
        <source>Station</source>
        <translation>工位</translation>
    </message>
    <message>
        <source>The station's latest tests, yields and failing lines</source>
        <translation>本工位最近的测试、良率和故障线</translation>
    </message>
</context>
<context>
    <name>SemPlusTable</name>
    <message>
        <location filename="../../src/gui/signal/semplustable.ui" line="14" />
        <source>SemPlusTable</source>
        <translation>SemPlusTable</translation>
    </message>
    <message>
        <location filename="../../src/gui/signal/semplustable.cpp" line="30" />
        <source>Max:</source>
        <translation>最大：</translation>
    </message>
    <message>
        <location filename="../../src/gui/signal/semplustable.cpp" line="30" />
        <source>Max Semaphore Value</source>
        <translation>最大信号值</translation>
    </message>
    <message>
        <location filename="../../src/gui/signal/semplustable.cpp" line="31" />
        <source>Min:</source>
        <translation>最小：</translation>
    </message>
    <message>
        <location filename="../../src/gui/signal/semplustable.cpp" line="31" />
        <source>Min Semaphore Value</source>
        <translation>最小信号值</translation>
    </message>
    <message>
        <location filename="../../src/gui/signal/semplustable.cpp" line="32" />
        <source>Abs:</source>
        <translation>差值：</translation>
    </message>
    <message>
        <location filename="../../src/gui/signal/semplustable.cpp" line="32" />
        <source>Absolute value of the difference between the max and min values</source>
        <translation>最大值与最小值之差的绝对值</translation>
    </message>
</context>
<context>
    <name>SemaphoreDia</name>
    <message>
        <location filename="../../src/gui/signal/semaphoredia.ui" line="14" />
        <source>SemaphoreDia</source>
        <translation>SemaphoreDia</translation>
    </message>
</context>
<context>
    <name>NoiseDialog</name>
    <message>
        <source>%1 frames, TX %2 x RX %3: largest sigma %4</source>
        <translation>%1 帧，TX %2 x RX %3：最大标准差 %4</translation>
    </message>
    <message>
        <source>Capturing %1 frames...</source>
        <translation>正在采集 %1 帧...</translation>
    </message>
    <message>
        <source>Frame:</source>
        <translation>帧：</translation>
    </message>
    <message>
        <source>Frames:</source>
        <translation>帧数：</translation>
    </message>
    <message>
        <source>Noise</source>
        <translation>噪声</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>开始</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Stopped.</source>
        <translation>已停止。</translation>
    </message>
    <message>
        <source>TX %1 RX %2 (sigma %3, peak-to-peak %4)</source>
        <translation>TX %1 RX %2（标准差 %3，峰峰值 %4）</translation>
    </message>
    <message>
        <source>The capture failed: %1</source>
        <translation>采集失败：%1</translation>
    </message>
    <message>
        <source>The controller is busy with another operation.</source>
        <translation>控制器正在执行另一项操作。</translation>
    </message>
    <message>
        <source>Worst nodes: %1</source>
        <translation>最差节点：%1</translation>
    </message>
</context>
<context>
    <name>EngineerLock</name>
    <message>
        <source>Engineer mode</source>
        <translation>工程师模式</translation>
    </message>
    <message>
        <source>Engineer mode only: unlock it with the lock button in the title bar.</source>
        <translation>仅限工程师模式：请用标题栏的锁按钮解锁。</translation>
    </message>
    <message>
        <source>Engineer password:</source>
        <translation>工程师密码：</translation>
    </message>
    <message>
        <source>Wrong engineer password: the window stays in operator mode.</source>
        <translation>工程师密码错误：窗口仍处于操作员模式。</translation>
    </message>
</context>
</TS>