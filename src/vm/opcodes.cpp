// Operand and stack-entry sizes by type.
#include "vm/opcodes.h"

const uint8_t kVMOperandBytes[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kVMStackBytes[16] = {8, 4, 4, 8, 4, 16, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};

int VM_OperandSize(int type) {
  type &= 15;
  return type <= 6 ? kVMOperandBytes[type] : 0;
}
