// The update banner, drawn inside whichever page the native side chose.
// It is one function expression: the native side appends its single argument,
// the banner data as JSON ({title, text, accept, route}), and runs the result
// in the page. The texts come partly from the update server (release notes,
// error texts), so they are only ever set as text, never parsed as markup.
(function (d) {
  var id = 'orva-update-banner';
  var old = document.getElementById(id);
  if (old) old.remove();

  var box = document.createElement('div');
  box.id = id;
  box.setAttribute('role', 'alertdialog');
  box.setAttribute('aria-live', 'assertive');
  box.style.cssText =
    'position:fixed;right:18px;bottom:18px;z-index:2147483000;max-width:400px;' +
    'padding:16px 18px;border-radius:14px;background:#0b2854;color:#fff;' +
    'font:14px/1.45 system-ui,-apple-system,"Segoe UI",sans-serif;' +
    'box-shadow:0 14px 40px rgba(0,0,0,.35);border-left:5px solid #d96a32;';

  var title = document.createElement('strong');
  title.textContent = d.title;
  title.style.cssText = 'display:block;font-size:15px;margin-bottom:4px;';
  box.appendChild(title);

  var text = document.createElement('div');
  text.textContent = d.text;
  text.style.cssText = 'white-space:pre-wrap;opacity:.92;max-height:180px;overflow:auto;';
  box.appendChild(text);

  var row = document.createElement('div');
  row.style.cssText = 'display:flex;gap:8px;justify-content:flex-end;margin-top:12px;';
  box.appendChild(row);

  function button(label, primary) {
    var b = document.createElement('button');
    b.type = 'button';
    b.textContent = label;
    b.style.cssText =
      'border:0;border-radius:999px;padding:8px 16px;font:inherit;font-weight:700;cursor:pointer;color:#fff;' +
      'background:' + (primary ? '#d96a32' : 'rgba(255,255,255,.14)') + ';';
    row.appendChild(b);
    return b;
  }

  var later = button(d.accept ? 'Plus tard' : 'Fermer', false);
  later.addEventListener('click', function () {
    box.remove();
  });

  if (d.accept) {
    var accept = button(d.accept, true);
    accept.addEventListener('click', function () {
      accept.disabled = true;
      accept.textContent = 'Pr\u00e9paration\u2026';
      window.location.href = d.route;
    });
  } else {
    setTimeout(function () {
      if (box.isConnected) box.remove();
    }, 20000);
  }

  (document.body || document.documentElement).appendChild(box);
})
