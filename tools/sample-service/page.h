// The sample service's front page: a button that asks the client to save an
// export (focused on load, so that keyboard-driven tests can press it), a
// field for the size of a large export, and two links that want a new window
// (the client hands them to the default browser).
#pragma once

namespace norva::sample {

inline constexpr char kIndexPage[] = R"html(<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>Norva</title>
<style>
  body { font-family: sans-serif; margin: 2em; }
  #result { margin-top: 1em; white-space: pre-wrap; }
</style>
</head>
<body>
<h1>Norva 本地服务</h1>
<p>这是用于演示和测试的示例服务。</p>
<p>
  <button id="save" type="button" autofocus>保存导出</button>
</p>
<p>
  <label for="size">大文件导出（字节）：</label>
  <input id="size" type="number" min="0" value="1073741824">
  <button id="save-large" type="button">保存大文件导出</button>
</p>
<div id="result"></div>
<p>
  <a id="external" href="https://example.com/" target="_blank">打开 example.com</a>
  <a id="mail" href="mailto:support@example.com" target="_blank">发送邮件</a>
</p>
<script>
  async function saveExport(url, fileName) {
    const result = document.getElementById('result');
    result.textContent = '正在保存…';
    try {
      const path = await window.__TRELLIS__.invoke('save_export_archive', {url, fileName});
      result.textContent = path === null ? '已取消' : String(path);
    } catch (error) {
      result.textContent = String(error);
    }
  }
  document.getElementById('save').addEventListener('click', () =>
    saveExport(location.origin + '/exports/sample.zip', 'norva-export.zip'));
  document.getElementById('save-large').addEventListener('click', () => {
    const size = document.getElementById('size').value || '0';
    saveExport(location.origin + '/exports/large.bin?size=' + encodeURIComponent(size),
               'norva-large-export.bin');
  });
</script>
</body>
</html>
)html";

}  // namespace norva::sample
