// Loaded into KWin by Zanifa: reports each activated window to Zanifa's bus connection, whose
// name replaces the placeholder when the script is loaded.
const zanifaService = "@SERVICE@";

// The whole output the window is on, where a layer surface of ours would go.
function outputOf(window) {
    try {
        return workspace.clientArea(KWin.FullScreenArea, window);
    } catch (e) {
        return {x: 0, y: 0, width: 0, height: 0};
    }
}

function report(window) {
    // A switch first activates nothing for a moment: only real windows are reported.
    if (!window) return;
    const g = window.frameGeometry;
    const o = outputOf(window);
    callDBus(zanifaService, "/app/zanifa/KWinFocus", "app.zanifa.KWinFocus", "activated",
             JSON.stringify({
                 resourceClass: String(window.resourceClass),
                 resourceName: String(window.resourceName || ""),
                 desktopFileName: String(window.desktopFileName || ""),
                 id: String(window.internalId),
                 pid: Number(window.pid) || 0,
                 x: Math.round(g.x), y: Math.round(g.y),
                 width: Math.round(g.width), height: Math.round(g.height),
                 output: {x: Math.round(o.x), y: Math.round(o.y), width: Math.round(o.width),
                          height: Math.round(o.height)}
             }));
}

workspace.clientActivated.connect(report);
report(workspace.activeClient);
