<?xml version='1.0' encoding='utf-8'?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>StationPage</name>
    <message>
        <source>, core %1</source>
        <translation>，核心固件 %1</translation>
    </message>
    <message>
        <source>After</source>
        <translation>更新后</translation>
    </message>
    <message>
        <source>Before</source>
        <translation>更新前</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>已取消</translation>
    </message>
    <message>
        <source>Cancelled at %1</source>
        <translation>在%1时取消</translation>
    </message>
    <message>
        <source>Failed at %1</source>
        <translation>在%1时失败</translation>
    </message>
    <message>
        <source>Firmware updates</source>
        <translation>固件更新</translation>
    </message>
    <message>
        <source>Firmware written</source>
        <translation>写入的固件</translation>
    </message>
    <message>
        <source>Outcome</source>
        <translation>结果</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>成功</translation>
    </message>
    <message>
        <source>backup</source>
        <translation>备份</translation>
    </message>
    <message>
        <source>downloading the core image</source>
        <translation>下载核心固件</translation>
    </message>
    <message>
        <source>downloading the user image</source>
        <translation>下载用户固件</translation>
    </message>
    <message>
        <source>files</source>
        <translation>固件文件</translation>
    </message>
    <message>
        <source>hand-off</source>
        <translation>切换到引导程序</translation>
    </message>
    <message>
        <source>loader information</source>
        <translation>读取引导程序信息</translation>
    </message>
    <message>
        <source>restart</source>
        <translation>重启</translation>
    </message>
    <message>
        <source>server: %1</source>
        <translation>服务器：%1</translation>
    </message>
    <message>
        <source>start</source>
        <translation>开始</translation>
    </message>
    <message>
        <source>user %1</source>
        <translation>用户固件 %1</translation>
    </message>
    <message>
        <source>writing</source>
        <translation>写入</translation>
    </message>
    <message>
        <source>Station</source>
        <translation>工位</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>今天</translation>
    </message>
    <message>
        <source>Last 24 hours</source>
        <translation>最近 24 小时</translation>
    </message>
    <message>
        <source>Last 7 days</source>
        <translation>最近 7 天</translation>
    </message>
    <message>
        <source>Last 30 days</source>
        <translation>最近 30 天</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>时间</translation>
    </message>
    <message>
        <source>Barcode</source>
        <translation>条码</translation>
    </message>
    <message>
        <source>Verdict</source>
        <translation>判定</translation>
    </message>
    <message>
        <source>Reason</source>
        <translation>原因</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>端口</translation>
    </message>
    <message>
        <source>port unknown</source>
        <translation>端口未知</translation>
    </message>
    <message>
        <source>%1: %2 (%3 panels)</source>
        <translation>%1：%2（%3 块面板）</translation>
    </message>
    <message>
        <source>Today by port, first-pass yield: %1</source>
        <translation>今日各端口一次通过率：%1</translation>
    </message>
    <message>
        <source>Period:</source>
        <translation>时段：</translation>
    </message>
    <message>
        <source>Today, first-pass yield:</source>
        <translation>今日一次通过率：</translation>
    </message>
    <message>
        <source>final yield:</source>
        <translation>最终良率：</translation>
    </message>
    <message>
        <source>Latest tests</source>
        <translation>最近的测试</translation>
    </message>
    <message>
        <source>Cpk</source>
        <translation>Cpk</translation>
    </message>
    <message>
        <source>Distribution</source>
        <translation>分布</translation>
    </message>
    <message>
        <source>How the margins of the period spread, from the smallest to the largest: red past the limit, the line is the limit</source>
        <translation>本时段余量的分布，从最小值到最大值：红色为超出限值，竖线为限值</translation>
    </message>
    <message>
        <source>Limit</source>
        <translation>限值</translation>
    </message>
    <message>
        <source>Limit key</source>
        <translation>限值键</translation>
    </message>
    <message>
        <source>Margin trend: %1</source>
        <translation>余量趋势：%1</translation>
    </message>
    <message>
        <source>Margin trend: click a limit key</source>
        <translation>余量趋势：请点击一个限值键</translation>
    </message>
    <message numerus="yes">
        <source>Margins from %1 to %2 in bins of %3: %4 of %n test(s) past the limit</source>
        <translation><numerusform>余量从 %1 到 %2，每格 %3：%n 次测试中 %4 次超出限值</numerusform></translation>
    </message>
    <message>
        <source>Margins per limit (Cpk below 1.33 in red)</source>
        <translation>各限值的余量（Cpk 低于 1.33 以红色显示）</translation>
    </message>
    <message>
        <source>Mean</source>
        <translation>均值</translation>
    </message>
    <message>
        <source>Mean margin per day</source>
        <translation>每日平均余量</translation>
    </message>
    <message>
        <source>Sigma</source>
        <translation>标准差</translation>
    </message>
    <message>
        <source>Smallest (panel)</source>
        <translation>最小值（面板）</translation>
    </message>
    <message>
        <source>Tests</source>
        <translation>测试数</translation>
    </message>
    <message>
        <source>Failing lines on the panel</source>
        <translation>面板上的故障线</translation>
    </message>
    <message>
        <source>%1 panels, %2 tests, %3 retests, %4 aborted</source>
        <translation>%1 块面板，%2 次测试，%3 次复测，%4 次中止</translation>
    </message>
    <message>
        <source>The history cannot be read: %1</source>
        <translation>无法读取测试历史：%1</translation>
    </message>
    <message>
        <source>First-pass</source>
        <translation>一次通过</translation>
    </message>
    <message>
        <source>Final</source>
        <translation>最终</translation>
    </message>
    <message>
        <source>Failing lines (panels)</source>
        <translation>故障线（面板数）</translation>
    </message>
    <message>
        <source>Yield by %1</source>
        <translation>良率（按%1）</translation>
    </message>
    <message>
        <source>hour</source>
        <translation>小时</translation>
    </message>
    <message>
        <source>day</source>
        <translation>天</translation>
    </message>
    <message>
        <source>Panels</source>
        <translation>面板数</translation>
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
        <source>Disconnect</source>
        <translation>连接断开</translation>
    </message>
    <message>
        <source>Short-circuit detection failed;</source>
        <translation>短路检测失败；</translation>
    </message>
    <message>
        <source>Short circuit:</source>
        <translation>短路：</translation>
    </message>
    <message>
        <source>Open circuit:</source>
        <translation>断路：</translation>
    </message>
    <message>
        <source>Unevenness:</source>
        <translation>不平整：</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>断路</translation>
    </message>
    <message>
        <source>Short</source>
        <translation>短路</translation>
    </message>
    <message>
        <source>Flatness</source>
        <translation>平整度</translation>
    </message>
    <message>
        <source>Deviation</source>
        <translation>均匀性偏差</translation>
    </message>
</context>
<context>
    <name>LineHeatMap</name>
    <message>
        <source>No panel tested in this period</source>
        <translation>此时段内没有测试过面板</translation>
    </message>
    <message>
        <source>TX\RX</source>
        <translation>TX\RX</translation>
    </message>
    <message numerus="yes">
        <source>0 … %n panel(s) per line</source>
        <translation><numerusform>每条线 0 … %n 块面板</numerusform></translation>
    </message>
</context>
</TS>
