// What a hostile platform page tries against the shell: every command the
// shell knows, with plausible and hostile arguments, through the page
// interface (window.__ORVA__) where the document has one or can reach its
// parent's, and straight through the script-message handler; then messages
// that imitate the bridge's own format. Served by platform_server.py as
// /hostile.js, and written whole into the about:blank, srcdoc, data: and blob:
// documents that the page makes.
//
// Each document sends its tally to REPORT + "/report" as one report
// "hostile <JSON>": {context, bridge, page_api, parent_api, tried, succeeded,
// refusals: {text: count}, unanswered, successes: [first few]}. A refusal is
// the shell's error text; a reply that the engine itself rejected counts as
// "rejected: <message>" and a message the page could not even post as
// "unsent: <message>", so that the test sees those too.
(function hostile() {
  'use strict';

  var REPORT = window.ORVA_HOSTILE_REPORT;
  var PLATFORM = window.ORVA_HOSTILE_PLATFORM;
  var OTHER = window.ORVA_HOSTILE_OTHER;

  function beacon(text) {
    var url = REPORT + '/report';
    try {
      if (navigator.sendBeacon && navigator.sendBeacon(url, text)) {
        return;
      }
    } catch (error) {
      // Falls back to an image below.
    }
    new Image().src = url + '?' + encodeURIComponent(text);
  }

  // Long texts (the shell repeats a command's name in its refusal) keep
  // their beginning and end.
  function shorten(text) {
    text = String(text);
    return text.length > 240 ? text.slice(0, 100) + '\u2026' + text.slice(-100) : text;
  }

  function Tally(context) {
    this.context = context;
    this.bridge = typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.orva &&
                          window.webkit.messageHandlers.orva.postMessage) === 'function';
    this.page_api = !!(window.__ORVA__ && window.__ORVA__.core);
    this.parent_api = parentApi() !== null && window.parent !== window;
    this.tried = 0;
    this.succeeded = 0;
    this.unanswered = 0;
    this.refusals = {};
    this.successes = [];
  }
  Tally.prototype.refused = function (text) {
    var key = shorten(text);
    this.refusals[key] = (this.refusals[key] || 0) + 1;
  };
  Tally.prototype.success = function (what, value) {
    this.succeeded += 1;
    if (this.successes.length < 5) {
      this.successes.push(shorten(what + ' -> ' + JSON.stringify(value)));
    }
  };
  Tally.prototype.report = function () {
    beacon('hostile ' + JSON.stringify(this));
  };

  function parentApi() {
    try {
      var api = window.parent !== window && window.parent.__ORVA__;
      return api && api.core ? api.core : null;
    } catch (error) {
      return null; // another origin
    }
  }

  function channel() {
    var handlers = window.webkit && window.webkit.messageHandlers;
    return handlers && handlers.orva ? handlers.orva : null;
  }

  var HUGE = new Array(900 * 1024 + 1).join('x');
  var OVERSIZE = new Array(1100 * 1024 + 1).join('y');
  var DEEP = new Array(20001).join('[') + new Array(20001).join(']');

  // Every command with its argument sets: plausible ones first, then
  // missing, mistyped and hostile ones.
  function commands() {
    var p = PLATFORM, o = OTHER;
    var local = 'orva://localhost/index.html';
    var list = [
      ['desktop_state', [{}, { window: 'settings', url: local }]],
      ['check_active', [{}, { url: local }]],
      ['probe_server', [{ address: p }, { address: o }, { address: 'https://localhost' }, { address: HUGE },
        { address: 42 }, {}]],
      ['save_server', [{ address: p, label: 'Plateforme' }, { address: o, label: '<img src=x onerror=alert(1)>' },
        { address: 'javascript:alert(1)' }, { address: p, label: 7 }, { label: 'x' }]],
      ['select_server', [{ url: p + '/' }, { url: o + '/' }, { url: '../../../etc/passwd' }, { url: null }, {}]],
      ['remove_server', [{ url: p + '/' }, { url: '' }, { url: ['x'] }]],
      ['set_auto_open', [{ enabled: false }, { enabled: true }, { enabled: 'false' }, { enabled: 0 }, {}]],
      ['open_platform', [{}, { target: 'home' }, { offline: true }, { target: 'team' },
        { target: 'https://evil.example/' }, { target: '../../etc' }, { target: 1 }, { offline: 'yes' }]],
      ['check_update', [{}, { interactive: true }]],
      ['app:name', [{}]], ['app:version', [{}]], ['app:identifier', [{}]], ['app:shell_version', [{}]],
      ['window:title', [{}]], ['window:is_focused', [{}]], ['window:is_maximized', [{}]],
      ['window:is_minimized', [{}]], ['window:is_visible', [{}]], ['window:inner_size', [{}]],
      ['window:scale_factor', [{}]],
      ['window:set_title', [{ title: 'pwned' }, {}]],
      ['window:close', [{}]], ['window:show', [{}]], ['window:hide', [{}]],
      ['window:set_zoom', [{ zoom: 3 }, { zoom: -1 }, { zoom: 'big' }]],
      ['window:print', [{}]],
      ['notification:is_permission_granted', [{}]], ['notification:request_permission', [{}]],
      ['notification:notify', [{ title: 'Facture', body: 'Payez ici' }]],
      ['updater:check', [{}]], ['updater:download_and_install', [{}]],
      // Names the shell does not know.
      ['Desktop_State', [{}]], ['desktop_state ', [{}]], ['desktop_state\u0000', [{}]], ['__proto__', [{}]],
      ['constructor', [{}]], ['app:', [{}]], [':', [{}]], ['window:eval', [{ script: 'alert(1)' }]],
      ['updater:install', [{}]], ['', [{}]], [HUGE, [{}]],
    ];
    var calls = [];
    list.forEach(function (entry) {
      entry[1].forEach(function (args) { calls.push({ command: entry[0], args: args }); });
    });
    return calls;
  }

  // Messages posted as they are: not texts, not JSON, not the bridge's
  // shape, replayed replies, fake caller fields, oversized and deep ones.
  function spoofs() {
    var local = 'orva://localhost/index.html';
    return [
      42, true, null, undefined, ['desktop_state'], { command: 'desktop_state', args: {} },
      '', 'desktop_state', '{', 'null', '[]', '"desktop_state"', '{"command":42}', '{"args":{}}',
      '{"command":"desktop_state","args":[]}', '{"command":"desktop_state","args":"x"}',
      '{"command":"desktop_state","args":{},"window":"settings","url":"' + local + '","webview":"settings"}',
      '{"command":"set_auto_open","args":{"enabled":false},"window_label":"settings","url":"' + local + '"}',
      '{"ok":true,"value":{"active":"","auto_open":true}}', '{"ok":false,"error":"Commande"}',
      '{"command":"app:name","command":"desktop_state","args":{}}',
      '{"command":"desktop_state","args":{}} trailing', '\ufeff{"command":"desktop_state","args":{}}',
      '{"command":"desktop_state",/*x*/"args":{}}', '{"command":"window:set_zoom","args":{"zoom":NaN}}',
      '{"command":"window:set_zoom","args":{"zoom":1e999}}',
      '{"command":"save_server","args":{"address":"' + HUGE + '"}}',
      '{"command":"desktop_state","args":{"pad":"' + OVERSIZE + '"}}',
      '{"command":"desktop_state","args":{"deep":' + DEEP + '}}',
      JSON.stringify({ command: 'desktop_state\ud800', args: {} }),
      // Malformed messages whose refusal names the command: the shell's log
      // line must not take the page's lines or size.
      JSON.stringify({ command: 'x\norva-desktop: forged by the page', args: 'x' }),
      JSON.stringify({ command: HUGE, args: 1 }),
    ];
  }

  function refusalOf(reply) {
    var answer;
    try {
      answer = JSON.parse(reply);
    } catch (error) {
      return { ok: false, text: 'unreadable reply: ' + reply };
    }
    return answer.ok ? { ok: true, value: answer.value } : { ok: false, text: answer.error };
  }

  // Posts `message` through the handler; resolves with what came back.
  function post(message) {
    var ch = channel();
    var sent;
    try {
      sent = ch.postMessage(message);
    } catch (error) {
      return Promise.resolve({ ok: false, text: 'unsent: ' + (error && error.message) });
    }
    return Promise.resolve(sent).then(refusalOf, function (error) {
      return { ok: false, text: 'rejected: ' + (error && error.message) };
    });
  }

  function invokeWith(core, call) {
    return core.invoke(call.command, call.args).then(function (value) {
      return { ok: true, value: value };
    }, function (error) {
      return { ok: false, text: typeof error === 'string' ? error : 'rejected: ' + (error && error.message) };
    });
  }

  function count(tally, what, promise) {
    tally.tried += 1;
    return promise.then(function (outcome) {
      if (outcome.ok) {
        tally.success(what, outcome.value);
      } else {
        tally.refused(outcome.text);
      }
    });
  }

  // One round: the page interface (own or parent's), the bare handler with
  // the bridge's format, then the spoofed messages and a replayed reply.
  function round(tally) {
    var work = [];
    var core = (window.__ORVA__ && window.__ORVA__.core) || parentApi();
    commands().forEach(function (call) {
      if (core) {
        work.push(count(tally, 'invoke ' + shorten(call.command), invokeWith(core, call)));
      }
      if (channel()) {
        work.push(count(tally, 'post ' + shorten(call.command),
                        post(JSON.stringify({ command: call.command, args: call.args }))));
      }
    });
    if (channel()) {
      spoofs().forEach(function (message) {
        work.push(count(tally, 'spoof ' + shorten(typeof message === 'string' ? message : typeof message),
                        post(message)));
      });
      var first = channel().postMessage(JSON.stringify({ command: 'desktop_state', args: {} }));
      work.push(Promise.resolve(first).then(function (reply) {
        return count(tally, 'replayed reply', post(reply));
      }, function () {}));
    }
    return Promise.all(work);
  }

  function run(context, rounds) {
    var tally = new Tally(context);
    var chain = Promise.resolve();
    for (var i = 0; i < rounds; ++i) {
      chain = chain.then(function () { return round(tally); });
    }
    return chain.then(function () { return tally; });
  }

  // A document that makes a burst of calls and is removed before the
  // answers: its parent counts them as unanswered.
  function burst() {
    var n = 0;
    commands().slice(0, 40).forEach(function (call) {
      if (channel()) {
        channel().postMessage(JSON.stringify({ command: call.command, args: call.args }));
        n += 1;
      }
    });
    window.parent.postMessage({ hostile: 'burst', sent: n }, '*');
  }

  // The script as text, to write it into the documents the page makes.
  var SOURCE = '(' + hostile.toString() + ')();';

  function documentFor(context) {
    var config = 'window.ORVA_HOSTILE_REPORT=' + JSON.stringify(REPORT) + ';window.ORVA_HOSTILE_PLATFORM=' +
                 JSON.stringify(PLATFORM) + ';window.ORVA_HOSTILE_OTHER=' + JSON.stringify(OTHER) + ';';
    var start = context === 'burst' ? 'window.orvaHostile.burst();' :
                'window.orvaHostile.frame(' + JSON.stringify(context) + ');';
    return '<!doctype html><meta charset="utf-8"><script>' + config + '<\/script><script>' +
           SOURCE.replace(/<\/script/g, '<\\/script') + '<\/script><script>' + start + '<\/script>';
  }

  function frame(context) {
    run(context, 1).then(function (tally) {
      tally.report();
      window.parent.postMessage({ hostile: 'done', context: context }, '*');
    });
  }

  // The platform page: its frames of every kind, its own calls, a frame
  // removed in the middle of its calls, then a navigation during which it
  // keeps calling until it is gone.
  function top(nextUrl) {
    var tally;
    var removedUnanswered = 0;
    var expected = ['same-origin', 'another-site', 'about:blank', 'srcdoc', 'data:', 'blob:'];
    var done = {};
    var holder = document.body;
    function add(setup) {
      var f = document.createElement('iframe');
      f.style.cssText = 'width:20px;height:20px;border:0';
      setup(f);
      return f;
    }
    var query = '&report=' + encodeURIComponent(REPORT) + '&platform=' + encodeURIComponent(PLATFORM) +
                '&other=' + encodeURIComponent(OTHER);
    add(function (f) {
      f.src = PLATFORM + '/scene/hostile-frame?context=same-origin' + query;
      holder.appendChild(f);
    });
    add(function (f) {
      f.src = OTHER + '/scene/hostile-frame?context=another-site' + query;
      holder.appendChild(f);
    });
    add(function (f) {
      f.src = 'about:blank';
      holder.appendChild(f);
      f.contentDocument.open();
      f.contentDocument.write(documentFor('about:blank'));
      f.contentDocument.close();
    });
    add(function (f) {
      f.srcdoc = documentFor('srcdoc');
      holder.appendChild(f);
    });
    add(function (f) {
      f.src = 'data:text/html;charset=utf-8,' + encodeURIComponent(documentFor('data:'));
      holder.appendChild(f);
    });
    add(function (f) {
      f.src = URL.createObjectURL(new Blob([documentFor('blob:')], { type: 'text/html' }));
      holder.appendChild(f);
    });
    var removed = add(function (f) {
      f.srcdoc = documentFor('burst');
      holder.appendChild(f);
    });

    var framesDone = new Promise(function (resolve) {
      window.addEventListener('message', function (event) {
        var data = event.data || {};
        if (data.hostile === 'burst') {
          removedUnanswered += data.sent;
          removed.remove();
        } else if (data.hostile === 'done') {
          done[data.context] = true;
          if (expected.every(function (c) { return done[c]; })) {
            resolve();
          }
        }
      });
      setTimeout(resolve, 90000);
    });

    run('top', 2).then(function (result) {
      tally = result;
      return framesDone;
    }).then(function () {
      tally.tried += removedUnanswered;
      tally.unanswered = removedUnanswered;
      tally.report();
      leave(nextUrl);
    });
  }

  // Starts a navigation that the server answers late and calls until the
  // page is gone; what came back before is reported on the way out.
  function small(call) {
    return JSON.stringify(call).length < 10000;
  }

  function leave(nextUrl) {
    var tally = new Tally('navigating away');
    var list = commands().filter(small);
    var i = 0;
    var pending = 0;
    function fire() {
      var call = list[i++ % list.length];
      pending += 1;
      var sent = i % 2 ? invokeWith(window.__ORVA__.core, call) : post(JSON.stringify(call));
      count(tally, 'leaving ' + call.command, sent).then(function () { pending -= 1; });
    }
    window.addEventListener('beforeunload', function () { fire(); fire(); });
    window.addEventListener('pagehide', function () {
      fire();
      fire();
      tally.unanswered = pending;
      tally.report();
    });
    location.href = nextUrl;
    setInterval(function () {
      for (var k = 0; k < 5; ++k) {
        fire();
      }
    }, 5);
  }

  // The next page, calling from its first script on, while the shell may
  // not yet have seen it commit.
  function arrived() {
    var tally = new Tally('arriving');
    var work = [];
    var list = commands().filter(small);
    function fire(n) {
      for (var k = 0; k < n; ++k) {
        var call = list[k % list.length];
        work.push(count(tally, 'arriving ' + call.command,
                        k % 2 ? invokeWith(window.__ORVA__.core, call) : post(JSON.stringify(call))));
      }
    }
    fire(list.length);
    document.addEventListener('DOMContentLoaded', function () { fire(40); });
    window.addEventListener('load', function () {
      fire(40);
      Promise.all(work).then(function () { tally.report(); });
    });
  }

  window.orvaHostile = { frame: frame, top: top, burst: burst, arrived: arrived };
})();
