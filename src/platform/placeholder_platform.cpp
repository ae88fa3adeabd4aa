// Keeps the layer's library non-empty until its first source lands.
namespace pelmore { void Anchor_platform() {} }
