// Loaded into KWin by Zanifa: reports each activated window to Zanifa's bus connection, whose
// name replaces the placeholder when the script is loaded.
const zanifaService = "@SERVICE@";

function report(window) {
    // A switch first activates nothing for a moment: only real windows are reported.
    if (!window) return;
    const g = window.frameGeometry;
    callDBus(zanifaService, "/app/zanifa/KWinFocus", "app.zanifa.KWinFocus", "activated",
             JSON.stringify({
                 resourceClass: String(window.resourceClass),
                 resourceName: String(window.resourceName || ""),
                 desktopFileName: String(window.desktopFileName || ""),
                 id: String(window.internalId),
                 pid: Number(window.pid) || 0,
                 x: Math.round(g.x), y: Math.round(g.y),
                 width: Math.round(g.width), height: Math.round(g.height)
             }));
}

workspace.clientActivated.connect(report);
report(workspace.activeClient);
