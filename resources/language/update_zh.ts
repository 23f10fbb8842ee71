<?xml version='1.0' encoding='utf-8'?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>KYController</name>
    <message>
        <source>No Core</source>
        <translation>缺少内核固件</translation>
    </message>
    <message>
        <source>Product Mismatch</source>
        <translation>产品不匹配</translation>
    </message>
    <message>
        <source>Go To Loader Error</source>
        <translation>进入引导程序失败</translation>
    </message>
    <message>
        <source>Get FW Infomation Error</source>
        <translation>获取固件信息失败</translation>
    </message>
    <message>
        <source>Updated Failed</source>
        <translation>升级失败</translation>
    </message>
    <message>
        <source>User Duplication</source>
        <translation>用户固件重复</translation>
    </message>
    <message>
        <source>Core Duplication</source>
        <translation>内核固件重复</translation>
    </message>
    <message>
        <source>No Files Found</source>
        <translation>未找到固件文件</translation>
    </message>
    <message>
        <source>No User</source>
        <translation>缺少用户固件</translation>
    </message>
    <message>
        <source>Core User iInconsistency</source>
        <translation>内核与用户固件不一致</translation>
    </message>
    <message>
        <source>Backup Error</source>
        <translation>备份失败</translation>
    </message>
    <message>
        <source>Firmware Server Error</source>
        <translation>固件服务器错误</translation>
    </message>
</context>
<context>
    <name>UpdatePage</name>
    <message>
        <source>%1 (%2 bytes)</source>
        <translation>%1（%2 字节）</translation>
    </message>
    <message>
        <source>, core %1</source>
        <translation>，核心固件 %1</translation>
    </message>
    <message>
        <source>Before: %1. Now: %2.</source>
        <translation>更新前：%1。现在：%2。</translation>
    </message>
    <message>
        <source>Do not unplug the controller</source>
        <translation>请勿拔下控制器</translation>
    </message>
    <message>
        <source>The core firmware went down from %1 to %2.</source>
        <translation>核心固件版本已从 %1 降到 %2。</translation>
    </message>
    <message>
        <source>The user firmware went down from %1 to %2.</source>
        <translation>用户固件版本已从 %1 降到 %2。</translation>
    </message>
    <message>
        <source>Write this firmware into the controller?</source>
        <translation>将此固件写入控制器？</translation>
    </message>
    <message>
        <source>Writing: %1
Running now: %2</source>
        <translation>写入：%1
当前运行：%2</translation>
    </message>
    <message>
        <source>the firmware server&apos;s user %1</source>
        <translation>固件服务器的用户固件 %1</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>user %1</source>
        <translation>用户固件 %1</translation>
    </message>
    <message>
        <source>writing the core part: %1 %</source>
        <translation>正在写入核心固件：%1 %</translation>
    </message>
    <message>
        <source>writing the user part: %1 %</source>
        <translation>正在写入用户固件：%1 %</translation>
    </message>
    <message>
        <source>hand-off</source>
        <translation>进入引导程序</translation>
    </message>
    <message>
        <source>another device operation is running</source>
        <translation>另一个设备操作正在进行</translation>
    </message>
    <message>
        <source>restart</source>
        <translation>重新启动</translation>
    </message>
    <message>
        <source>erasing</source>
        <translation>擦除</translation>
    </message>
    <message>
        <source>finishing</source>
        <translation>完成</translation>
    </message>
    <message>
        <source>downloading</source>
        <translation>下载</translation>
    </message>
    <message>
        <source>Update Fail:
</source>
        <translation>升级失败：
</translation>
    </message>
    <message>
        <source>The controller runs its loader: update it again to restore its firmware.</source>
        <translation>控制器处于引导程序模式：请再次升级以恢复其固件。</translation>
    </message>
    <message>
        <source>Fail</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>Prompt</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Update Success</source>
        <translation>升级成功</translation>
    </message>
    <message>
        <source>Wait..</source>
        <translation>请稍候..</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>升级</translation>
    </message>
    <message>
        <source>Loader mode</source>
        <translation>引导程序模式</translation>
    </message>
    <message>
        <source>The controller runs its loader (PID 0x5003): its firmware is missing or an update did not finish. Update it to restore its firmware.</source>
        <translation>控制器处于引导程序模式（PID 0x5003）：固件缺失或上次升级未完成。请升级以恢复其固件。</translation>
    </message>
    <message>
        <source>Loader</source>
        <translation>引导程序</translation>
    </message>
    <message>
        <source>Firmware update</source>
        <translation>固件升级</translation>
    </message>
    <message>
        <source>A firmware update is running. The window stays open until it has finished: closing now could leave the controller without firmware.
Close the window as soon as the update has finished?</source>
        <translation>固件升级正在进行。升级完成前窗口不会关闭：现在关闭可能使控制器没有固件。
是否在升级完成后立即关闭窗口？</translation>
    </message>
</context>
</TS>
