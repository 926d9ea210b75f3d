// A summary result as the program lays it out: its pages shown in the page (the program's own printable
// page, served from where the program writes it) and exported to Excel, text and DBF. Live results are
// addressed by the table code (group collectRptBrowse), archived ones by the archive id
// (collectRptManage).

import * as kit from '/WEBAPP/velmo/common/kit/kit.js';

const el = kit.el;

export class SummaryResultView {
  // element: where the view goes; archived: whether the key is an archive id.
  constructor(element, { archived = false } = {}) {
    this.group = archived ? 'collectRptManage' : 'collectRptBrowse';
    this.keyName = archived ? 'table_id' : 'table_code';
    this.key = '';
    this.pageSelect = el('select', { id: 'resultPage', 'aria-label': '页' });
    this.showButton = el('button', { type: 'button', class: 'kit-button', id: 'showResult' }, '显示');
    this.excelButton = el('button', { type: 'button', class: 'kit-button', id: 'exportExcel' }, '导出Excel');
    this.textButton = el('button', { type: 'button', class: 'kit-button', id: 'exportText' }, '导出文本');
    this.dbfButton = el('button', { type: 'button', class: 'kit-button', id: 'exportDbf' }, '导出DBF');
    this.byUnit = el('input', { type: 'checkbox', id: 'excelByUnit' });
    this.frame = el('iframe', { class: 'cc-frame', id: 'resultFrame', title: '汇总结果' });
    this.exportBar = el('div', { class: 'cc-bar' }, this.excelButton,
      el('label', null, this.byUnit, '每个单位一张工作表'), this.textButton, this.dbfButton);
    element.append(el('div', { class: 'cc-bar' }, el('label', null, '页', this.pageSelect), this.showButton), this.exportBar, this.frame);
    this.showButton.addEventListener('click', () => this.showPage());
    this.pageSelect.addEventListener('change', () => this.showPage());
    this.excelButton.addEventListener('click', () => this.exportExcel());
    this.textButton.addEventListener('click', () => this.exportText(false));
    this.dbfButton.addEventListener('click', () => this.exportText(true));
  }

  param(extra = {}) {
    return { [this.keyName]: this.key, ...extra };
  }

  // Opens the result of `key`: its page count and its first page. Answers the count (0: no result).
  async open(key) {
    this.key = String(key || '');
    this.frame.removeAttribute('src');
    this.pageSelect.replaceChildren();
    if (!this.key) return 0;
    const reply = await kit.call(this.group + '_findMaxPageCount', this.param(), { quiet: true });
    const count = Number.parseInt(String(reply.value ?? '0'), 10) || 0;
    this.pageSelect.replaceChildren(...Array.from({ length: count }, (_, i) => el('option', { value: String(i + 1) }, `第 ${i + 1} 页`)));
    if (count) await this.showPage();
    return count;
  }

  async showPage() {
    if (!this.key || !this.pageSelect.value) { kit.showMessage('还没有汇总结果', 'error', this.showButton); return; }
    try {
      const reply = await kit.call(this.group + '_createHtml', this.param({ page_num: this.pageSelect.value }));
      const file = reply.json && reply.json.file;
      if (!file) throw new kit.CommandError('程序没有给出汇总页');
      // The page is written anew under the same name each time.
      this.frame.src = kit.fileAddress(file) + '?v=' + Date.now();
    } catch (error) {
      kit.showError(error, this.showButton);
    }
  }

  async exportExcel() {
    try {
      const reply = await kit.call(this.group + '_exportExcel',
        { option: this.byUnit.checked ? '2' : '1', [this.keyName]: [[this.key]] }, { waitText: '正在导出Excel…' });
      await kit.deliverFile(String(reply.json.file || ''), this.exportBar);
    } catch (error) {
      kit.showError(error, this.excelButton);
    }
  }

  // The text export; the DBF is converted from it.
  async exportText(dbf) {
    const button = dbf ? this.dbfButton : this.textButton;
    try {
      const text = await kit.call(this.group + '_exportCollectData', this.param(), { waitText: '正在导出…' });
      let reply = text;
      if (dbf) reply = await kit.call(this.group + '_exportDBF', { txt: String(text.value), col_type: text.json.type || [] }, { waitText: '正在导出DBF…' });
      await kit.deliverFile(String(reply.json.file || ''), this.exportBar);
    } catch (error) {
      kit.showError(error, button);
    }
  }
}
