/*
 * Serialises the inputs that decide one frame's picture into a byte vector, copying each value's
 * raw bytes in a fixed order, so two frames compare with a plain byte comparison. A count precedes
 * each variable-length part, so inputs with different mesh or draw list counts cannot run together
 * into the same bytes. Pointer values are copied as numbers, so signatures only compare within one
 * run of the process.
 */
#include "scene_window/frame_signature.h"

#include <imgui.h>

#include "scene_window/surface_mesh.h"

namespace scene {

namespace {

// Appends sizeof(T) raw bytes of value: an int adds 4 bytes on common platforms, a glm::mat4 adds
// 64.
template <typename T>
void Append(std::vector<std::uint8_t>& bytes, const T& value) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(&value);
    bytes.insert(bytes.end(), first, first + sizeof(T));
}

// With size 0 nothing is read, which covers an empty ImVector whose Data may be null.
void AppendRange(std::vector<std::uint8_t>& bytes, const void* data, std::size_t size) {
    const auto* first = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), first, first + size);
}

}  // namespace

void FrameSignature(int framebufferWidth, int framebufferHeight, const glm::mat4& view, const glm::mat4& projection,
                    const std::vector<SurfaceMesh*>& meshes, const ImDrawData* panels, std::vector<std::uint8_t>& bytes) {
    // Cleared, not freed, so capacity from earlier frames is reused.
    bytes.clear();
    Append(bytes, framebufferWidth);
    Append(bytes, framebufferHeight);
    Append(bytes, view);
    Append(bytes, projection);

    // The count ahead of the per-mesh records keeps lists of different lengths apart.
    Append(bytes, meshes.size());
    for (const SurfaceMesh* mesh : meshes) {
        // A mesh registered anew may sit where a removed one was; it has no
        // uploaded copy yet, which tells them apart.
        Append(bytes, mesh);
        // A new geometry version marks changed geometry even when the pointer is the same.
        Append(bytes, mesh->GetGeometryVersion());
        Append(bytes, mesh->gpuVertexArray);
        Append(bytes, mesh->IsEnabled());
        Append(bytes, mesh->GetColor());
        Append(bytes, mesh->GetTransform());
    }

    // Missing or invalid panel data writes a single int 0 where the list count would go, so such
    // frames still equal one another.
    if (panels == nullptr || !panels->Valid) {
        Append(bytes, 0);
        return;
    }
    Append(bytes, panels->CmdListsCount);
    Append(bytes, panels->DisplayPos);
    Append(bytes, panels->DisplaySize);
    Append(bytes, panels->FramebufferScale);
    for (int i = 0; i < panels->CmdListsCount; i++) {
        const ImDrawList* list = panels->CmdLists[i];
        // Each buffer's element count precedes its raw contents, so vertex positions, UVs, colours
        // and the index order all count.
        Append(bytes, list->VtxBuffer.Size);
        AppendRange(bytes, list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        Append(bytes, list->IdxBuffer.Size);
        AppendRange(bytes, list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        Append(bytes, list->CmdBuffer.Size);
        // Commands are taken field by field, not as whole structs.
        for (const ImDrawCmd& command : list->CmdBuffer) {
            Append(bytes, command.ClipRect);
            Append(bytes, command.TextureId);
            Append(bytes, command.VtxOffset);
            Append(bytes, command.IdxOffset);
            Append(bytes, command.ElemCount);
            // The callback's address is compared, not what it draws.
            Append(bytes, command.UserCallback);
        }
    }
}

}  // namespace scene
