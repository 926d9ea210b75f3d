// The document of the top page's frame "Agency"; null when the page was opened outside the main page
// (or the login page), where no command can run.
function findAgencyDocument() {
  try {
    for (var i = 0; i < top.frames.length; i++) {
      if (top.frames[i].name === 'Agency') {
        var agency = top.frames[i].document;
        return agency.getElementById('Get') ? agency : null;
      }
    }
  } catch (e) {}
  return null;
}

// Runs a command through the frame "Agency" of the top page and answers its reply text (the empty
// text when the page has no such frame).
function callCommand(run, method, parameter) {
  var agency = findAgencyDocument();
  if (!agency) return '';
  agency.getElementById('Run').value = run;
  agency.getElementById('Method').value = method;
  agency.getElementById('Parameter').value = parameter;
  window.status = 'Local...';
  return agency.getElementById('Get').value;
}

// Splits "group_method" at its first underscore and runs it.
function callCommandByName(name, parameter) {
  var at = name.indexOf('_');
  if (at < 0) return '';
  return callCommand(name.substring(0, at), name.substring(at + 1), parameter);
}

// The rows of a field/value reply as objects keyed by the lower-case field names; [] for a reply
// without rows or one that is no such reply.
function readReplyRows(reply) {
  var answer = null;
  try { answer = JSON.parse(reply); } catch (e) {}
  if (!answer || answer.state !== '1' || !answer.field || !answer.value) return [];
  var rows = [];
  for (var r = 0; r < answer.value.length; r++) {
    var row = {};
    for (var f = 0; f < answer.field.length; f++) row[String(answer.field[f]).toLowerCase()] = answer.value[r][f];
    rows.push(row);
  }
  return rows;
}
