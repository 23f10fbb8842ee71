<?xml version='1.0' encoding='utf-8'?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>LoginWidget</name>
    <message>
        <source>Login to sensor data service</source>
        <translation>登录传感器数据服务</translation>
    </message>
    <message>
        <source>Secret Key</source>
        <translation>密钥</translation>
    </message>
    <message>
        <source>Input your secret key:</source>
        <translation>请输入您的密钥：</translation>
    </message>
    <message>
        <source>Please input secret key to login!</source>
        <translation>请输入密钥登录！</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>账号</translation>
    </message>
    <message>
        <source>Company:</source>
        <translation>公司：</translation>
    </message>
    <message>
        <source>Input company name</source>
        <translation>输入公司名称</translation>
    </message>
    <message>
        <source>E-mail:</source>
        <translation>邮箱：</translation>
    </message>
    <message>
        <source>Input E-mail bound by the company</source>
        <translation>输入公司绑定的邮箱</translation>
    </message>
    <message>
        <source>Input infomation to login or register!</source>
        <translation>输入信息以登录或注册！</translation>
    </message>
    <message>
        <source>Register</source>
        <translation>注册</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Uploading...</source>
        <translation>正在上传...</translation>
    </message>
    <message>
        <source>Approval Progress</source>
        <translation>审核进度</translation>
    </message>
    <message>
        <source>Waiting for the approval of the marketing department</source>
        <translation>等待市场部审核</translation>
    </message>
    <message>
        <source>Telephone:</source>
        <translation>电话：</translation>
    </message>
    <message>
        <source>Web site:</source>
        <translation>网站：</translation>
    </message>
    <message>
        <source>Re-register</source>
        <translation>重新注册</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Remarks:</source>
        <translation>备注：</translation>
    </message>
    <message>
        <source>Classify：</source>
        <translation>分类：</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>上传</translation>
    </message>
    <message>
        <source>The stored secret key cannot be read on this PC. Please log in.</source>
        <translation>无法在本机读取已保存的密钥，请重新登录。</translation>
    </message>
    <message>
        <source>The secret key cannot be stored (%1). It is used until this window closes; log in again next time.</source>
        <translation>无法保存密钥（%1）。本窗口关闭前仍可使用，下次请重新登录。</translation>
    </message>
    <message>
        <source>The registration cannot be kept for the next start (%1).</source>
        <translation>无法保存注册信息以供下次启动使用（%1）。</translation>
    </message>
    <message>
        <source> View The Data</source>
        <translation> 查看数据</translation>
    </message>
    <message>
        <source>the service refused the upload (code %1)</source>
        <translation>服务拒绝了上传（代码 %1）</translation>
    </message>
    <message>
        <source>Connection Fail</source>
        <translation>连接失败</translation>
    </message>
    <message>
        <source>Please Enter Your Secret Key</source>
        <translation>请输入您的密钥</translation>
    </message>
    <message>
        <source>The company is not registered</source>
        <translation>该公司尚未注册</translation>
    </message>
    <message>
        <source>Mailbox mismatch registration</source>
        <translation>邮箱与注册信息不符</translation>
    </message>
    <message>
        <source>Secret Key Error</source>
        <translation>密钥错误</translation>
    </message>
    <message>
        <source>Cannot register an existing company!</source>
        <translation>不能注册已存在的公司！</translation>
    </message>
    <message>
        <source>Failed to get correct secret key.Use key in your E-mail</source>
        <translation>未能获取正确的密钥，请使用邮件中的密钥</translation>
    </message>
    <message>
        <source>Approval Failed</source>
        <translation>审核未通过</translation>
    </message>
    <message>
        <source>Re-register Successfully!
Waiting for the approval</source>
        <translation>重新注册成功！
等待审核</translation>
    </message>
    <message>
        <source>Email Changed successfully!
Waiting for the approval</source>
        <translation>邮箱修改成功！
等待审核</translation>
    </message>
    <message>
        <source>.Please contact the marketing department</source>
        <translation>。请联系市场部</translation>
    </message>
    <message>
        <source>Login successfully!Upload now</source>
        <translation>登录成功！现在上传</translation>
    </message>
    <message>
        <source>Register successfully!Upload now</source>
        <translation>注册成功！现在上传</translation>
    </message>
    <message>
        <source>Please Test!</source>
        <translation>请先测试！</translation>
    </message>
    <message>
        <source>Upload Success</source>
        <translation>上传成功</translation>
    </message>
    <message>
        <source>Uplaod Failed: </source>
        <translation>上传失败：</translation>
    </message>
    <message>
        <source>Incorrect E-mail Format</source>
        <translation>邮箱格式不正确</translation>
    </message>
    <message>
        <source>Login CRM to retrieve the email</source>
        <translation>登录 CRM 找回邮箱</translation>
    </message>
    <message>
        <source>Nothing uploaded: %1</source>
        <translation>未上传任何内容：%1</translation>
    </message>
    <message>
        <source>the test&apos;s Upload.csv is missing; run the test again</source>
        <translation>该测试的 Upload.csv 缺失；请重新测试</translation>
    </message>
    <message>
        <source>Hide</source>
        <translation>隐藏</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>显示</translation>
    </message>
    <message>
        <source>Show the secret key while it is typed</source>
        <translation>输入时显示密钥</translation>
    </message>
    <message>
        <source>The service refused the request (code %1)</source>
        <translation>服务拒绝了该请求（代码 %1）</translation>
    </message>
    <message>
        <source>The stored secret key cannot be read (%1: %2). Please log in.</source>
        <translation>无法读取已保存的密钥（%1：%2）。请登录。</translation>
    </message>
    <message>
        <source>the test&apos;s Upload.csv cannot be read (%1)</source>
        <translation>无法读取该测试的 Upload.csv（%1）</translation>
    </message>
    <message>
        <source>the test&apos;s Upload.csv holds binary data, not the test&apos;s text; run the test again</source>
        <translation>该测试的 Upload.csv 含有二进制数据，不是测试写入的文本；请重新测试</translation>
    </message>
    <message>
        <source>the test&apos;s Upload.csv is a FIFO, not a file; run the test again</source>
        <translation>该测试的 Upload.csv 是一个 FIFO，不是文件；请重新测试</translation>
    </message>
    <message>
        <source>the test&apos;s Upload.csv is a folder, not a file; run the test again</source>
        <translation>该测试的 Upload.csv 是一个文件夹，不是文件；请重新测试</translation>
    </message>
    <message>
        <source>the test&apos;s Upload.csv is a symbolic link, not the file the test wrote; run the test again</source>
        <translation>该测试的 Upload.csv 是一个符号链接，不是测试写入的文件；请重新测试</translation>
    </message>
    <message>
        <source>the test&apos;s Upload.csv is empty; run the test again</source>
        <translation>该测试的 Upload.csv 为空；请重新测试</translation>
    </message>
    <message>
        <source>the test&apos;s Upload.csv is larger than %1 bytes, more than a test writes; run the test again</source>
        <translation>该测试的 Upload.csv 大于 %1 字节，超出测试所写的大小；请重新测试</translation>
    </message>
    <message>
        <source>the test&apos;s Upload.csv is not a regular file; run the test again</source>
        <translation>该测试的 Upload.csv 不是普通文件；请重新测试</translation>
    </message>
</context>
</TS>
