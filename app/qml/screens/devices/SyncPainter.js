.pragma library

// Draws one frame of the sync diagram in a 320 by 124 canvas scaled to the
// picture: the two devices, the link servers, the dashed links, the chain,
// and the moving notice, coins and badges of the frame the model computed.

var thisX = 320 / 6
var otherX = 5 * 320 / 6

function appear(x) {
    var v = Math.max(0, Math.min(1, x))
    var u = 1 - v
    return 1 - u * u * u
}

function serverPoints(servers) {
    return servers === 1 ? [{ x: 160, y: 46 }] : [{ x: 160, y: 28 }, { x: 160, y: 64 }]
}

function mix(a, b, f) {
    return Qt.rgba(a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, 1)
}

function soft(c, alpha) { return Qt.rgba(c.r, c.g, c.b, alpha) }

function dashed(c, x1, y1, x2, y2) {
    var len = Math.hypot(x2 - x1, y2 - y1)
    var dx = (x2 - x1) / len, dy = (y2 - y1) / len
    for (var s = 0; s < len; s += 7) {
        var e = Math.min(len, s + 3)
        c.beginPath(); c.moveTo(x1 + dx * s, y1 + dy * s); c.lineTo(x1 + dx * e, y1 + dy * e); c.stroke()
    }
}

function roundRect(c, x, y, w, h, r) {
    c.beginPath()
    c.moveTo(x + r, y); c.lineTo(x + w - r, y); c.arcTo(x + w, y, x + w, y + r, r)
    c.lineTo(x + w, y + h - r); c.arcTo(x + w, y + h, x + w - r, y + h, r)
    c.lineTo(x + r, y + h); c.arcTo(x, y + h, x, y + h - r, r)
    c.lineTo(x, y + r); c.arcTo(x, y, x + r, y, r)
    c.closePath()
}

function badge(c, x, y, scale, fill, ink) {
    if (scale <= 0) return
    c.save(); c.translate(x, y); c.scale(scale, scale)
    c.fillStyle = fill
    c.beginPath(); c.arc(0, 0, 5, 0, 2 * Math.PI); c.fill()
    c.strokeStyle = ink; c.lineWidth = 1.4
    c.beginPath(); c.moveTo(-2.2, 0.2); c.lineTo(-0.6, 1.8); c.lineTo(2.4, -1.6); c.stroke()
    c.restore()
}

function envelope(c, e, p) {
    if (e.opacity <= 0 || e.scale <= 0) return
    c.save(); c.globalAlpha = e.opacity; c.translate(e.x, e.y); c.scale(e.scale, e.scale)
    c.fillStyle = p.surface; c.strokeStyle = p.accent; c.lineWidth = 1.2
    roundRect(c, -9, -6, 18, 12, 1.5); c.fill(); c.stroke()
    c.beginPath(); c.moveTo(-9, -6); c.lineTo(0, 1); c.lineTo(9, -6); c.stroke()
    if (e.lock > 0) {
        var s = appear(e.lock)
        c.save(); c.translate(8, -6); c.scale(s, s)
        c.fillStyle = p.accent
        roundRect(c, -3.5, -1, 7, 5.5, 1); c.fill()
        c.strokeStyle = p.accent; c.lineWidth = 1.2
        c.beginPath(); c.arc(0, -1, 2.3, Math.PI, 0); c.stroke()
        c.restore()
    }
    c.restore()
}

function monitor(c, x, y, outline, p) {
    c.fillStyle = p.raised; c.strokeStyle = outline; c.lineWidth = 1.4
    roundRect(c, x - 20, y - 14, 40, 26, 3); c.fill(); c.stroke()
    c.beginPath(); c.moveTo(x, y + 12); c.lineTo(x, y + 18); c.moveTo(x - 8, y + 18); c.lineTo(x + 8, y + 18); c.stroke()
}

function phone(c, x, y, outline, p) {
    c.fillStyle = p.raised; c.strokeStyle = outline; c.lineWidth = 1.4
    roundRect(c, x - 11, y - 18, 22, 36, 4); c.fill(); c.stroke()
    c.beginPath(); c.moveTo(x - 3, y + 14); c.lineTo(x + 3, y + 14); c.stroke()
}

function server(c, s, p) {
    c.fillStyle = p.raised; c.strokeStyle = p.dim; c.lineWidth = 1.2
    roundRect(c, s.x - 18, s.y - 11, 36, 22, 3); c.fill(); c.stroke()
    c.beginPath(); c.moveTo(s.x - 12, s.y - 4); c.lineTo(s.x + 4, s.y - 4); c.moveTo(s.x - 12, s.y + 4); c.lineTo(s.x + 4, s.y + 4); c.stroke()
    c.fillStyle = p.ok
    c.beginPath(); c.arc(s.x + 11, s.y, 1.8, 0, 2 * Math.PI); c.fill()
}

function number(c, n, x, y, p) {
    c.fillStyle = soft(p.accent, 0.16); c.strokeStyle = p.accent; c.lineWidth = 1
    c.beginPath(); c.arc(x, y, 7, 0, 2 * Math.PI); c.fill(); c.stroke()
    c.fillStyle = p.text; c.font = "500 9px " + p.font; c.textAlign = "center"; c.textBaseline = "middle"
    c.fillText(String(n), x, y + 0.5)
}

function paint(c, width, height, f, servers, still, p) {
    c.reset()
    if (!f) return
    c.save()
    c.scale(width / 320, height / 124)
    var points = serverPoints(servers)
    // Links and the arrow into the other device.
    c.strokeStyle = p.strong; c.lineWidth = 1.2
    for (var i = 0; i < points.length; ++i) {
        dashed(c, thisX + 26, 46, points[i].x - 22, points[i].y)
        dashed(c, points[i].x + 22, points[i].y, otherX - 16, 46)
    }
    c.beginPath(); c.moveTo(otherX - 20, 42); c.lineTo(otherX - 16, 46); c.lineTo(otherX - 20, 50); c.stroke()
    // Halos.
    var halos = [[thisX, f.haloThis], [otherX, f.haloOther]]
    for (i = 0; i < 2; ++i) {
        var v = halos[i][1]
        if (v <= 0) continue
        c.fillStyle = soft(p.accent, 0.16 * v)
        c.beginPath(); c.arc(halos[i][0], 46, appear(v) * 34, 0, 2 * Math.PI); c.fill()
    }
    // The chain: six blocks and the new one.
    for (i = 0; i < 7; ++i) {
        var bx = 68 + 28 * i
        var last = i === 6
        var ca = appear(f.chain)
        if (!last) {
            c.fillStyle = p.raised; c.strokeStyle = p.dim
        } else if (ca === 0) {
            c.fillStyle = p.surface; c.strokeStyle = p.strong
        } else {
            c.fillStyle = mix(p.surface, p.ok, ca / 4); c.strokeStyle = mix(p.strong, p.ok, ca)
        }
        c.lineWidth = 1
        roundRect(c, bx, 100.5, 16, 11, 2); c.fill(); c.stroke()
        if (i < 6) {
            c.strokeStyle = i === 5 && f.chain > 0 ? p.ok : p.strong
            c.beginPath(); c.moveTo(bx + 16, 106); c.lineTo(bx + 28, 106); c.stroke()
        }
        if (last) badge(c, bx + 8, 100.5, ca, p.ok, p.surface)
    }
    // The devices and the servers.
    monitor(c, thisX, 46, f.accentThis ? p.accent : p.dim, p)
    phone(c, otherX, 46, f.accentOther ? p.accent : p.dim, p)
    for (i = 0; i < points.length; ++i) server(c, points[i], p)
    // Moving parts: coins, list lines, badges, the notice.
    var coins = appear(Math.max(f.spent, f.held))
    if (coins > 0) {
        var colour = f.spent > 0 ? p.ok : p.info
        c.save(); c.translate(otherX, 42); c.scale(coins, coins)
        c.fillStyle = colour
        for (var k = 0; k < 2; ++k) { roundRect(c, -6, -2 - 4 * k, 12, 3.4, 1.7); c.fill() }
        if (f.spent <= 0) {
            c.strokeStyle = p.info; c.lineWidth = 0.8
            c.setLineDash && c.setLineDash([2, 2])
            c.beginPath(); c.arc(0, -3, 10, 0, 2 * Math.PI); c.stroke()
            c.setLineDash && c.setLineDash([])
        }
        c.restore()
        if (f.spent > 0) badge(c, otherX + 8, 34, appear(f.spent), p.ok, p.surface)
    }
    if (f.list > 0) {
        c.save(); c.globalAlpha = f.list; c.strokeStyle = p.dim; c.lineWidth = 1.2
        c.beginPath(); c.moveTo(otherX - 9, 50); c.lineTo(otherX + 9, 50); c.moveTo(otherX - 9, 54); c.lineTo(otherX + 3, 54); c.stroke()
        c.restore()
    }
    badge(c, thisX + 20, 29, f.thisCheck, p.ok, p.surface)
    for (i = 0; i < f.envelopes.length; ++i) envelope(c, f.envelopes[i], p)
    if (still) {
        number(c, 1, thisX - 30, 30, p)
        number(c, 2, 160, servers === 2 ? 46 : 22, p)
        number(c, 3, otherX + 20, 30, p)
        number(c, 4, 228, 105, p)
    }
    c.restore()
}
