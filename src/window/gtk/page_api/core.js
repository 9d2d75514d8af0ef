// The page-wide object through which a page calls native commands:
// window.__ORVA__.core.invoke(command, args) answers a promise that resolves
// with the command's reply or rejects with its error text.
(function () {
    'use strict';
    var handlers = window.webkit && window.webkit.messageHandlers;
    var channel = handlers && handlers.orva;
    if (!channel || window.__ORVA__) {
        return;
    }
    var post = channel.postMessage.bind(channel);
    var parse = JSON.parse;
    var stringify = JSON.stringify;

    function invoke(command, args) {
        var text;
        try {
            text = stringify({ command: String(command), args: args === undefined ? {} : args });
        } catch (error) {
            return Promise.reject(String(error));
        }
        return post(text).then(function (reply) {
            var answer = parse(reply);
            if (answer.ok) {
                return answer.value;
            }
            throw answer.error;
        });
    }

    var api = {};
    Object.defineProperty(api, 'core', { value: Object.freeze({ invoke: invoke }), enumerable: true });
    Object.defineProperty(window, '__ORVA__', { value: api, enumerable: false });
})();
