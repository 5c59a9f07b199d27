#!/usr/bin/env python3
"""Writes assets/generic_hmd.obj: a plain headset (a visor with a head strap).

Frame of the headset as the VR runtime reports it: x to the right, y up, the
visor facing -z; the eyes sit near the origin. Units are metres. Only "v" and
"f" lines with 1-based indices are written, which is all the reader takes.
"""
import math
import os

vertices = []
faces = []


def vertex(x, y, z):
    vertices.append((x, y, z))
    return len(vertices)  # OBJ indices count from 1


def quad(a, b, c, d):
    faces.append((a, b, c))
    faces.append((a, c, d))


def rounded_rectangle(half_width, half_height, radius, segments):
    """Counter-clockwise outline in the x-y plane, seen from -z (the front)."""
    corners = [(half_width - radius, half_height - radius, 0.0),
               (-(half_width - radius), half_height - radius, 0.5 * math.pi),
               (-(half_width - radius), -(half_height - radius), math.pi),
               (half_width - radius, -(half_height - radius), 1.5 * math.pi)]
    points = []
    for cx, cy, start in corners:
        for i in range(segments + 1):
            a = start + 0.5 * math.pi * i / segments
            points.append((cx + radius * math.cos(a), cy + radius * math.sin(a)))
    # Seen from -z, counter-clockwise in x-y is clockwise: flip x to face front.
    return [(-x, y) for x, y in points]


def visor():
    outline = rounded_rectangle(0.095, 0.05, 0.03, 5)
    # Rings from the face side forward; the front is domed a little.
    rings = [(1.0, -0.005), (1.0, -0.070), (0.92, -0.088), (0.6, -0.099)]
    ring_ids = []
    for scale, z in rings:
        ring_ids.append([vertex(scale * x, scale * y, z) for x, y in outline])
    count = len(outline)
    for r in range(len(rings) - 1):
        a, b = ring_ids[r], ring_ids[r + 1]
        for i in range(count):
            j = (i + 1) % count
            quad(a[i], a[j], b[j], b[i])
    front = vertex(0.0, 0.0, -0.102)
    back = vertex(0.0, 0.0, -0.005)
    for i in range(count):
        j = (i + 1) % count
        faces.append((ring_ids[-1][i], ring_ids[-1][j], front))
        faces.append((ring_ids[0][j], ring_ids[0][i], back))


def strap():
    """A band from the visor's left side round the back of the head to its right side."""
    half_width, thickness, half_height = 0.093, 0.008, 0.02
    back_depth, straight_end = 0.10, 0.06
    path = [(-half_width, -0.03, -1.0, 0.0), (-half_width, straight_end, -1.0, 0.0)]
    steps = 16
    for i in range(1, steps):
        s = math.pi * i / steps
        x = -half_width * math.cos(s)
        z = straight_end + back_depth * math.sin(s)
        # outward normal of the ellipse x = -a cos s, z = c + b sin s
        nx, nz = -back_depth * math.cos(s), half_width * math.sin(s)
        n = math.hypot(nx, nz)
        path.append((x, z, nx / n, nz / n))
    path += [(half_width, straight_end, 1.0, 0.0), (half_width, -0.03, 1.0, 0.0)]

    sections = []
    for x, z, nx, nz in path:
        inner = (x - nx * thickness / 2, z - nz * thickness / 2)
        outer = (x + nx * thickness / 2, z + nz * thickness / 2)
        sections.append([vertex(inner[0], -half_height, inner[1]),
                         vertex(outer[0], -half_height, outer[1]),
                         vertex(outer[0], half_height, outer[1]),
                         vertex(inner[0], half_height, inner[1])])
    for s in range(len(sections) - 1):
        a, b = sections[s], sections[s + 1]
        for k in range(4):
            m = (k + 1) % 4
            quad(a[k], b[k], b[m], a[m])
    first, last = sections[0], sections[-1]
    quad(first[3], first[2], first[1], first[0])
    quad(last[0], last[1], last[2], last[3])


def main():
    visor()
    strap()
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    path = os.path.join(root, "assets", "generic_hmd.obj")
    with open(path, "w") as out:
        out.write("# Generic headset: visor and head strap. Metres; x right, y up, visor towards -z.\n")
        out.write("# Written by scripts/make_generic_hmd.py\n")
        out.write("o generic_hmd\n")
        for x, y, z in vertices:
            out.write("v %.5f %.5f %.5f\n" % (x, y, z))
        for a, b, c in faces:
            out.write("f %d %d %d\n" % (a, b, c))


if __name__ == "__main__":
    main()
