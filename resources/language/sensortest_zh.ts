<?xml version='1.0' encoding='utf-8'?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>TestDialog</name>
    <message>
        <source>Test Result</source>
        <translation>测试结果</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:26pt;&quot;&gt;Test&lt;/span&gt;&lt;span style=&quot; font-size:26pt; font-weight:600;&quot;&gt;....&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:26pt;&quot;&gt;测试&lt;/span&gt;&lt;span style=&quot; font-size:26pt; font-weight:600;&quot;&gt;....&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:16pt;&quot;&gt;Normal&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:16pt;&quot;&gt;正常&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:16pt;&quot;&gt;Short Circuit&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:16pt;&quot;&gt;短路&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:16pt;&quot;&gt;Open Circuit&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:16pt;&quot;&gt;断路&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:16pt;&quot;&gt;Out of Flatness&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:16pt;&quot;&gt;平整度超差&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>连接断开</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:16pt;&quot;&gt;Uniformity Deviation&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:16pt;&quot;&gt;均匀性偏差&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>合格</translation>
    </message>
    <message>
        <source>Open ciruit</source>
        <translation>断路</translation>
    </message>
    <message>
        <source>Short ciruit</source>
        <translation>短路</translation>
    </message>
    <message>
        <source>Out Flatness</source>
        <translation>平整度超差</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>不合格</translation>
    </message>
    <message>
        <source>Not filed</source>
        <translation>未归档</translation>
    </message>
    <message>
        <source>%1, but the report could not be written.</source>
        <translation>%1，但测试报告未能写入。</translation>
    </message>
</context>
<context>
    <name>confLab</name>
    <message>
        <source>confLab</source>
        <translation>测试参数设置</translation>
    </message>
    <message>
        <source>Test</source>
        <translation>测试</translation>
    </message>
    <message>
        <source>List</source>
        <translation>列表</translation>
    </message>
    <message>
        <source>KY</source>
        <translation>KY</translation>
    </message>
    <message>
        <source>KYM</source>
        <translation>KYM</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>应用</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>KY RX</source>
        <translation>KY RX</translation>
    </message>
    <message>
        <source>KY TX</source>
        <translation>KY TX</translation>
    </message>
    <message>
        <source>KYM RX</source>
        <translation>KYM RX</translation>
    </message>
    <message>
        <source>KYM TX</source>
        <translation>KYM TX</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>数值</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>&quot;%1&quot; (%2 %3) takes a whole number, not %4.</source>
        <translation>“%1”（%2 %3）应为整数，而不是 %4。</translation>
    </message>
    <message>
        <source>&quot;%1&quot; (%2 %3) takes a number, not &quot;%4&quot;.</source>
        <translation>“%1”（%2 %3）应为数字，而不是“%4”。</translation>
    </message>
</context>
<context>
    <name>TestResult_table</name>
    <message>
        <source>Open Ciruit</source>
        <translation>断路</translation>
    </message>
    <message>
        <source>Short Ciruit</source>
        <translation>短路</translation>
    </message>
    <message>
        <source>Planneness</source>
        <translation>平整度</translation>
    </message>
    <message>
        <source>Uniformity Deviation</source>
        <translation>均匀性偏差</translation>
    </message>
</context>
<context>
    <name>TestPage</name>
    <message>
        <location filename="../../src/gui/sensortest/test_page.cpp" />
        <source>A test is running: scan the next panel when it has ended.</source>
        <translation>测试进行中：请在测试结束后再扫描下一块面板。</translation>
    </message>
    <message>
        <location filename="../../src/gui/sensortest/test_page.cpp" />
        <source>Counters</source>
        <translation>计数</translation>
    </message>
    <message>
        <location filename="../../src/gui/sensortest/test_page.cpp" />
        <source>No controller is ready for a test.</source>
        <translation>没有可用于测试的控制器。</translation>
    </message>
    <message>
        <location filename="../../src/gui/sensortest/test_page.cpp" />
        <source>Start the counters since the last reset again from now? The shift&apos;s counters and the station history stay as they are.</source>
        <translation>从现在起重新开始“自上次清零”的计数？本班次的计数和工位历史保持不变。</translation>
    </message>
    <message>
        <location filename="../../src/gui/sensortest/test_page.cpp" />
        <source>the report could not be written</source>
        <translation>报告无法写入</translation>
    </message>
    <message>
        <source>Test</source>
        <translation>测试</translation>
    </message>
    <message>
        <source>Another device operation is running. Start the test when it has finished.</source>
        <translation>另一项设备操作正在进行，请在其结束后再开始测试。</translation>
    </message>
    <message>
        <source>Length out of range!</source>
        <translation>长度超出范围！</translation>
    </message>
    <message>
        <source>Configuration</source>
        <translation>配置</translation>
    </message>
</context>
<context>
    <name>VerdictPanel</name>
    <message>
        <location filename="../../src/gui/sensortest/verdict_panel.cpp" />
        <source>(no barcode)</source>
        <translation>（无条码）</translation>
    </message>
    <message>
        <location filename="../../src/gui/sensortest/verdict_panel.cpp" />
        <source>NG</source>
        <translation>NG</translation>
    </message>
    <message>
        <location filename="../../src/gui/sensortest/verdict_panel.cpp" />
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="../../src/gui/sensortest/verdict_panel.cpp" />
        <source>Reset</source>
        <translation>清零</translation>
    </message>
    <message>
        <location filename="../../src/gui/sensortest/verdict_panel.cpp" />
        <source>Scan a barcode to test</source>
        <translation>扫描条码开始测试</translation>
    </message>
    <message>
        <location filename="../../src/gui/sensortest/verdict_panel.cpp" />
        <source>Shift since %1:</source>
        <translation>本班次（自 %1）：</translation>
    </message>
    <message>
        <location filename="../../src/gui/sensortest/verdict_panel.cpp" />
        <source>Shift:</source>
        <translation>本班次：</translation>
    </message>
    <message>
        <location filename="../../src/gui/sensortest/verdict_panel.cpp" />
        <source>Since %1:</source>
        <translation>自 %1 起：</translation>
    </message>
    <message>
        <location filename="../../src/gui/sensortest/verdict_panel.cpp" />
        <source>Since reset:</source>
        <translation>自清零起：</translation>
    </message>
    <message>
        <location filename="../../src/gui/sensortest/verdict_panel.cpp" />
        <source>Start the counters below the shift&apos;s again from now</source>
        <translation>从现在起重新开始班次下方的计数</translation>
    </message>
    <message>
        <location filename="../../src/gui/sensortest/verdict_panel.cpp" />
        <source>Testing…</source>
        <translation>测试中…</translation>
    </message>
    <message>
        <location filename="../../src/gui/sensortest/verdict_panel.cpp" />
        <source>history not readable</source>
        <translation>无法读取历史</translation>
    </message>
    <message>
        <location filename="../../src/gui/sensortest/verdict_panel.cpp" />
        <source>tested %1 · OK %2 · NG %3 · FPY %4</source>
        <translation>已测 %1 · OK %2 · NG %3 · 直通率 %4</translation>
    </message>
</context>
</TS>
